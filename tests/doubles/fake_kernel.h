#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "doubles/fake_clock.h"
#include "platform/wait/kernel.h"

namespace gax::testing {

// The kernel of the waits over the fake clock: a sleep moves the clock to its deadline,
// or to the time the test said a descriptor reports, whichever comes first. Every sleep
// is recorded.
class FakeKernel : public platform::wait::Kernel {
 public:
  using TimePoint = platform::wait::TimePoint;
  struct Event {
    int descriptor;
    TimePoint at;
    platform::wait::Outcome outcome;
  };
  struct Sleep {
    std::vector<platform::wait::Watch> watches;
    TimePoint from;
    TimePoint deadline;
  };

  explicit FakeKernel(FakeClock& clock) : clock_(clock) {}

  bool sleep(std::span<const platform::wait::Watch> watches, TimePoint deadline,
             std::span<platform::wait::Outcome> outcomes) override {
    sleeps.push_back({{watches.begin(), watches.end()}, clock_.monotonicNow(), deadline});
    if (signalAt && *signalAt <= deadline) {
      clock_.advanceMonotonic(*signalAt - clock_.monotonicNow());
      signalAt.reset();
      return false;
    }
    TimePoint wake = deadline;
    for (const Event& event : events) {
      for (const auto& watch : watches) {
        if (watch.descriptor == event.descriptor && event.at < wake) wake = event.at;
      }
    }
    if (wake > clock_.monotonicNow()) clock_.advanceMonotonic(wake - clock_.monotonicNow());
    for (std::size_t index = 0; index < watches.size(); ++index) {
      for (const Event& event : events) {
        if (watches[index].descriptor == event.descriptor && event.at <= wake) {
          outcomes[index] = event.outcome;
        }
      }
    }
    return true;
  }

  std::vector<Event> events;
  std::optional<TimePoint> signalAt;
  std::vector<Sleep> sleeps;

 private:
  FakeClock& clock_;
};

}  // namespace gax::testing
