#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "doubles/fake_clock.h"
#include "platform/event_waiter.h"
#include "platform/output_flusher.h"

namespace gax::testing {

// Waits that take no time: each one moves the fake monotonic clock on and may run an
// action the test scheduled for it ("at the 500th wait the caller types Q"). As the real
// waiter does, each one first hands over the gathered output of a device the test names.
class FakeWaiter : public platform::EventWaiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}

  void waitForInputOrTick() override { tick(kTick); ++inputWaits_; }
  void waitForOutputOrTick() override { tick(kTick); ++outputWaits_; }
  void waitSecondsOrLocalKey(int seconds) override {
    flush();
    secondWaits_ += seconds;
    ++secondWaitCalls_;
  }
  void waitPageStep() override { tick(kPageStep); ++pageSteps_; }

  void flushBeforeEachWait(platform::OutputFlusher& flusher) { flusher_ = &flusher; }
  // Runs `action` at the n-th wait of any kind (counted from 1).
  void at(long n, std::function<void()> action) { actions_[n] = std::move(action); }

  long waits() const { return waits_; }
  long inputWaits() const { return inputWaits_; }
  long outputWaits() const { return outputWaits_; }
  long pageSteps() const { return pageSteps_; }
  int secondsWaited() const { return secondWaits_; }
  int secondWaitCalls() const { return secondWaitCalls_; }

  static constexpr std::chrono::milliseconds kTick{10};
  static constexpr std::chrono::milliseconds kPageStep{6};

 private:
  void flush() {
    if (flusher_ != nullptr) flusher_->flushPendingOutput();
  }
  void tick(std::chrono::milliseconds by) {
    flush();
    clock_.advanceMonotonic(by);
    ++waits_;
    if (auto it = actions_.find(waits_); it != actions_.end()) it->second();
  }

  FakeClock& clock_;
  platform::OutputFlusher* flusher_ = nullptr;
  std::map<long, std::function<void()>> actions_;
  long waits_ = 0;
  long inputWaits_ = 0;
  long outputWaits_ = 0;
  long pageSteps_ = 0;
  int secondWaits_ = 0;
  int secondWaitCalls_ = 0;
};

}  // namespace gax::testing
