#include "door/session_clock.h"

#include <algorithm>
#include <limits>

namespace gax::door {

namespace {

constexpr std::int32_t kSecondsPerMinute = 60;

std::int16_t toInt16(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// The time since the last wall-clock minute boundary before the start, on the clock
// that never jumps.
std::chrono::nanoseconds sinceStartMinute(DoorContext& door) {
  const DoorSession& session = door.session;
  return std::chrono::seconds(session.startSecondOfMinute) +
         (door.devices.clock.monotonicNow() - session.startMonotonic);
}

}  // namespace

void startSessionClock(DoorContext& door) {
  door.session.startMonotonic = door.devices.clock.monotonicNow();
  door.session.startSecondOfMinute =
      static_cast<std::int8_t>(door.devices.clock.secondsSinceMidnight() % kSecondsPerMinute);
}

std::int32_t minutesPassed(DoorContext& door) {
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(sinceStartMinute(door)).count();
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(minutes, 0, std::numeric_limits<std::int32_t>::max()));
}

void minutesLeft(DoorContext& door) {
  door.session.minutesRemaining = toInt16(door.session.minutesAllowed - minutesPassed(door));
}

std::chrono::nanoseconds timeUntilTimeRunsOut(DoorContext& door) {
  // Zero minutes left is still the caller's time: it runs out one minute later.
  const std::chrono::minutes runsOutAt(std::int64_t{door.session.minutesAllowed} + 1);
  return std::max(std::chrono::nanoseconds::zero(), runsOutAt - sinceStartMinute(door));
}

}  // namespace gax::door
