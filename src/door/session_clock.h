#pragma once

#include <chrono>
#include <cstdint>

#include "door/door_context.h"

namespace gax::door {

// Starts the caller's time now. Minutes pass at the wall clock's minute boundaries,
// counted on the clock that never jumps, so that setting the wall clock (summer time,
// an NTP correction, midnight) neither takes the caller's time nor gives any.
void startSessionClock(DoorContext& door);
// The minute boundaries crossed since the session started.
std::int32_t minutesPassed(DoorContext& door);
// Recomputes session.minutesRemaining from the clock.
void minutesLeft(DoorContext& door);
// How long until minutesRemaining goes below zero (zero when it already has), with
// the minutes allowed as they are now.
std::chrono::nanoseconds timeUntilTimeRunsOut(DoorContext& door);

}  // namespace gax::door
