#pragma once

#include <chrono>
#include <cstdint>

namespace gax::platform::wait {

// A run of deadlines a fixed period apart on the monotonic clock. Waits that end
// early keep the deadline they had, so the ticks never drift; once the program has
// fallen more than a period behind, the run starts again from now instead of
// catching up with a burst of deadlines already past.
class TickSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit TickSchedule(std::chrono::nanoseconds period) : period_(period) {}

  // The next deadline after `now`.
  TimePoint nextAfter(TimePoint now);
  // How many of `ticks` deadlines, the first of them the one nextAfter() last gave,
  // have passed by `now`; the run goes on from the last of them.
  std::int32_t passedBy(TimePoint now, std::int32_t ticks);
  std::chrono::nanoseconds period() const { return period_; }

 private:
  std::chrono::nanoseconds period_;
  TimePoint next_{};
  bool started_ = false;
};

}  // namespace gax::platform::wait
