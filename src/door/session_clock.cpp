#include "door/session_clock.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace gax::door {

namespace {

constexpr int kMinutesPerHour = 60;
// "HH:MM:SS": the hours are the first two characters, the minutes the fourth and fifth.
constexpr std::size_t kHoursAt = 0;
constexpr std::size_t kMinutesAt = 3;
constexpr std::size_t kFieldWidth = 2;

// The number the two characters at `at` write; 0 when they write none.
int twoDigitField(std::string_view text, std::size_t at) {
  if (text.size() < at + kFieldWidth) return 0;
  int value = 0;
  const char* first = text.data() + at;
  std::from_chars(first, first + kFieldWidth, value);
  return value;
}

std::int16_t toInt16(int value) {
  return static_cast<std::int16_t>(std::clamp<int>(value, std::numeric_limits<std::int16_t>::min(),
                                                   std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

std::int16_t minutesFromTimeText(std::string_view timeOfDay) {
  return toInt16(twoDigitField(timeOfDay, kHoursAt) * kMinutesPerHour +
                 twoDigitField(timeOfDay, kMinutesAt));
}

std::int16_t minutesSinceMidnight(DoorContext& door) {
  return minutesFromTimeText(door.devices.clock.timeOfDay());
}

void minutesLeft(DoorContext& door) {
  const int now = minutesSinceMidnight(door);
  const int start = door.session.startMinute;
  // A start later in the day than now means midnight has passed since.
  const int elapsed = start <= now ? now - start : kMinutesPerDay - start + now;
  door.session.minutesRemaining = toInt16(door.session.minutesAllowed - elapsed);
}

}  // namespace gax::door
