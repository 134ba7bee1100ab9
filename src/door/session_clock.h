#pragma once

#include <cstdint>
#include <string_view>

#include "door/door_context.h"

namespace gax::door {

inline constexpr int kMinutesPerDay = 1440;

// Hours and minutes of a "HH:MM:SS" text as minutes since midnight.
std::int16_t minutesFromTimeText(std::string_view timeOfDay);
std::int16_t minutesSinceMidnight(DoorContext& door);
// Recomputes session.minutesRemaining from the clock.
void minutesLeft(DoorContext& door);

}  // namespace gax::door
