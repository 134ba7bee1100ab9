/*
 * Formats the clock's seconds of the day as HH:MM:SS, so 45296 gives "12:34:56".
 */
#include "doubles/fake_clock.h"

#include <cstdio>

namespace gax::testing {

std::string FakeClock::timeOfDay() {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", secondsOfDay_ / 3600, secondsOfDay_ / 60 % 60,
                secondsOfDay_ % 60);
  return text;
}

}  // namespace gax::testing
