/*
 * Checks the counting of a session's minutes. The wall clock's seconds at the start fix where the
 * minute boundaries lie, and from then on the monotonic clock alone moves the count. The session
 * clock must be started before the remainder is asked for, so the fixture does it in its
 * constructor.
 */
#include "door/session_clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "doubles/test_door.h"

namespace gax::door {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::TestDoor;

// A session started at 23:58:40 by the wall clock with 60 minutes allowed.
struct StartedAt2358And40Seconds : TestDoor {
  // The time has to be set before startSessionClock, which works from it: at 40 seconds past, the
  // first boundary is 60 - 40 = 20 s away.
  StartedAt2358And40Seconds() {
    door.session.minutesAllowed = 60;
    clock.setTime(23, 58, 40);
    startSessionClock(door);
  }
};

TEST(MinutesLeft, MinuteBoundariesCrossedOnTheClockThatDoesNotJump) {
  struct Case {
    const char* name;
    nanoseconds sinceStart;
    int remaining;
  };
  // In the last case 1440 minutes and 20 s cross 1441 boundaries, one at 20 s and 1440 after it,
  // leaving 60 - 1441 = -1381.
  const Case cases[] = {
      {"at the start", seconds(0), 60},
      {"before the wall clock's next minute", seconds(19), 60},
      {"the wall clock's minute turns 20 s after the start", seconds(20), 59},
      {"midnight is no special case", minutes(2) + seconds(20), 57},
      {"all the time used is still allowed", minutes(59) + seconds(20), 0},
      {"one minute over", minutes(60) + seconds(20), -1},
      {"a day and more", minutes(1440) + seconds(20), 60 - 1441},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartedAt2358And40Seconds t;
    t.clock.advanceMonotonic(c.sinceStart);
    minutesLeft(t.door);
    EXPECT_EQ(t.door.session.minutesRemaining, c.remaining);
  }
}

TEST(MinutesLeft, WallClockStepsNeitherTakeNorGiveTime) {
  struct Case {
    const char* name;
    int hours, minutes;
  };
  // Summer time ending, an NTP step forward, a clock set to just after midnight.
  const Case steps[] = {{"back an hour", 22, 59}, {"forward an hour", 0, 59}, {"to 00:00", 0, 0}};
  for (const Case& step : steps) {
    SCOPED_TRACE(step.name);
    StartedAt2358And40Seconds t;
    // Crosses the boundaries at 0:20, 1:20, 2:20, 3:20 and 4:20, so five minutes are used and 55
    // remain.
    t.clock.advanceMonotonic(minutes(5));
    t.clock.setTime(step.hours, step.minutes);
    minutesLeft(t.door);
    EXPECT_EQ(t.door.session.minutesRemaining, 55);
    EXPECT_EQ(timeUntilTimeRunsOut(t.door), minutes(56) - seconds(40));
  }
}

TEST(TimeUntilTimeRunsOut, TheMinuteAtWhichTheRemainderGoesBelowZero) {
  StartedAt2358And40Seconds t;
  // 61 minute boundaries: the first 20 s after the start, then one a minute.
  EXPECT_EQ(timeUntilTimeRunsOut(t.door), minutes(60) + seconds(20));
  // With none allowed, the first boundary already takes the remainder to -1. The new allowance
  // counts without starting the clock again.
  t.door.session.minutesAllowed = 0;
  EXPECT_EQ(timeUntilTimeRunsOut(t.door), seconds(20));
  t.clock.advanceMonotonic(minutes(5));
  EXPECT_EQ(timeUntilTimeRunsOut(t.door), nanoseconds::zero()) << "already run out";
}

}  // namespace
}  // namespace gax::door
