#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "doubles/fake_clock.h"
#include "platform/event_waiter.h"
#include "platform/wait/wait_party.h"

namespace gax::testing {

// Waits that take no time: each one moves the fake monotonic clock on and may run an
// action the test scheduled for it ("at the 500th wait the caller types Q"). As the real
// waiter does, each one first hands over the gathered output of a device the test names.
// A wait for input of several ticks counts each tick as a wait of its own and ends at the
// tick whose action ran, as a key or a hang-up would end the real one.
class FakeWaiter : public platform::EventWaiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}

  // A watched party with something to report ends the wait at once, with no tick
  // passed, as a ready descriptor ends the kernel's sleep.
  std::int32_t waitForInputTicks(std::int32_t ticks) override {
    sleepsAsked_.push_back(ticks);
    if (partyReady()) return 0;
    for (std::int32_t passed = 1; passed <= ticks; ++passed) {
      ++inputWaits_;
      if (tick(kTick)) return passed;
    }
    return ticks;
  }
  // One tick at a time, however long the program would sleep, so that a test can act
  // at any moment of the wait.
  void waitForOutput(std::chrono::milliseconds atMost) override {
    outputSleepsAsked_.push_back(atMost);
    tick(kTick);
    ++outputWaits_;
  }
  void waitSecondsOrLocalKey(int seconds) override {
    flush();
    secondWaits_ += seconds;
    ++secondWaitCalls_;
  }
  void setWaitParty(platform::wait::WaitParty* party) override { party_ = party; }
  void waitPageStep() override {
    tick(kPageStep);
    ++pageSteps_;
  }

  void flushBeforeEachWait(std::function<void()> flush) { flush_ = std::move(flush); }
  // Runs `action` at the n-th wait of any kind (counted from 1).
  void at(long n, std::function<void()> action) { actions_[n] = std::move(action); }
  // The n-th wait ends with nothing come, as a signal or a byte the door drops would end
  // the real one early.
  void wakeAt(long n) {
    at(n, [] {});
  }

  long waits() const { return waits_; }
  // Ticks spent in waits for input, and how many waits (system calls) they took.
  long inputWaits() const { return inputWaits_; }
  long inputSleeps() const { return static_cast<long>(sleepsAsked_.size()); }
  // The ticks each wait for input was asked to sleep at the most.
  const std::vector<std::int32_t>& sleepsAsked() const { return sleepsAsked_; }
  long outputWaits() const { return outputWaits_; }
  // How long each wait for output was allowed to sleep.
  const std::vector<std::chrono::milliseconds>& outputSleepsAsked() const {
    return outputSleepsAsked_;
  }
  long pageSteps() const { return pageSteps_; }
  int secondsWaited() const { return secondWaits_; }
  int secondWaitCalls() const { return secondWaitCalls_; }

  static constexpr std::chrono::milliseconds kTick = platform::kPollTick;
  static constexpr std::chrono::milliseconds kPageStep{6};

 private:
  void flush() {
    if (flush_) flush_();
  }
  bool partyReady() {
    if (party_ == nullptr) return false;
    return party_->prepareForWait(platform::wait::Purpose::Input, clock_.monotonicNow()).readyNow;
  }
  // True when the wait had an action.
  bool tick(std::chrono::milliseconds by) {
    flush();
    clock_.advanceMonotonic(by);
    ++waits_;
    auto it = actions_.find(waits_);
    if (it == actions_.end()) return false;
    it->second();
    return true;
  }

  FakeClock& clock_;
  platform::wait::WaitParty* party_ = nullptr;
  std::function<void()> flush_;
  std::map<long, std::function<void()>> actions_;
  long waits_ = 0;
  long inputWaits_ = 0;
  std::vector<std::int32_t> sleepsAsked_;
  long outputWaits_ = 0;
  std::vector<std::chrono::milliseconds> outputSleepsAsked_;
  long pageSteps_ = 0;
  int secondWaits_ = 0;
  int secondWaitCalls_ = 0;
};

}  // namespace gax::testing
