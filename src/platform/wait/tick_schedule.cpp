/*
 * Keeps `next_` at the deadline last given or last counted: with a 10 ms period, `next_` at 10 and
 * 3 ticks asked, passedBy() at 25 gives 2 and leaves 20, and nextAfter() then gives 30.
 */
#include "platform/wait/tick_schedule.h"

#include <algorithm>

namespace gax::platform::wait {

TickSchedule::TimePoint TickSchedule::nextAfter(TimePoint now) {
  if (!started_) {
    started_ = true;
    next_ = now + period_;
  } else if (next_ <= now) {
    next_ += period_;
    if (next_ <= now) next_ = now + period_;
  }
  return next_;
}

std::int32_t TickSchedule::passedBy(TimePoint now, std::int32_t ticks) {
  if (!started_ || now < next_ || ticks <= 0) return 0;
  const auto passed = std::min<std::int64_t>(ticks, (now - next_) / period_ + 1);
  next_ += period_ * (passed - 1);
  return static_cast<std::int32_t>(passed);
}

}  // namespace gax::platform::wait
