#include "door/session_clock.h"

#include <gtest/gtest.h>

#include "doubles/test_door.h"

namespace gax::door {
namespace {

using testing::TestDoor;

TEST(MinutesFromTimeText, HoursAndMinutesOnly) {
  struct Case {
    const char* text;
    int minutes;
  };
  for (const Case& c : {Case{"00:00:00", 0}, Case{"00:01:59", 1}, Case{"10:00:59", 600},
                        Case{"12:34:56", 754}, Case{"23:59:59", 1439}}) {
    EXPECT_EQ(minutesFromTimeText(c.text), c.minutes) << c.text;
  }
}

TEST(MinutesSinceMidnight, ReadsTheClock) {
  TestDoor t;
  t.clock.setTime(7, 45, 30);
  EXPECT_EQ(minutesSinceMidnight(t.door), 7 * 60 + 45);
}

TEST(MinutesLeft, ElapsedWholeMinutesAcrossMidnight) {
  struct Case {
    const char* name;
    int startHours, startMinutes, nowHours, nowMinutes, nowSeconds;
    int allowed;
    int remaining;
  };
  const Case cases[] = {
      {"same minute", 12, 0, 12, 0, 59, 60, 60},
      {"only the minute digits count", 10, 0, 10, 1, 0, 60, 59},
      {"all the time used is still allowed", 12, 0, 13, 0, 0, 60, 0},
      {"one minute over", 12, 0, 13, 1, 0, 60, -1},
      {"across midnight", 23, 58, 0, 3, 0, 60, 55},
      {"just before midnight", 23, 58, 23, 59, 0, 60, 59},
      {"sysop took more than was left", 12, 0, 12, 10, 0, 5, -5},
      {"more than a day counts modulo a day", 12, 0, 11, 0, 0, 2000, 2000 - 1380},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.door.session.startMinute = static_cast<std::int16_t>(c.startHours * 60 + c.startMinutes);
    t.door.session.minutesAllowed = static_cast<std::int16_t>(c.allowed);
    t.clock.setTime(c.nowHours, c.nowMinutes, c.nowSeconds);
    minutesLeft(t.door);
    EXPECT_EQ(t.door.session.minutesRemaining, c.remaining);
  }
}

}  // namespace
}  // namespace gax::door
