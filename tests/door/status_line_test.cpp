/*
 * Pins the text of the door's status line and the way it reaches the screen. The formatting tests
 * build a session and memory figures by hand and compare the resulting text, so they need no door.
 * The last test draws through a test door and checks the screen log, the refreshed session and the
 * silence of the other outputs.
 */
#include "door/status_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "doubles/test_door.h"

namespace gax::door {
namespace {

using testing::TestDoor;

constexpr platform::MemoryFigures kMemory{300 * 1024, 120 * 1024, 8000};

// Baseline session that the cases copy and alter; 59 of 60 minutes left matches the drawing test
// after its one-minute clock advance.
DoorSession localUser() {
  DoorSession session;
  session.userNumber = 1;
  session.userName = "Local User";
  session.minutesAllowed = 60;
  session.minutesRemaining = 59;
  return session;
}

TEST(FormatStatusLine, LocalUserLineExactly) {
  const std::string line = formatStatusLine(localUser(), kMemory);
  EXPECT_EQ(line,
            "User:   1 Local User       Sec:  0 MaxTime/Left:  60/  59  RAM:300k/120k/8000   ");
  EXPECT_EQ(line.size(), 80u);
}

TEST(FormatStatusLine, FieldsAlignedCutAndOverflowing) {
  struct Case {
    const char* name;
    std::int16_t userNumber;
    const char* userName;
    std::int16_t remaining;
    const char* expected;
  };
  // A value wider than its field is printed whole behind a % mark: 12345 in four places becomes
  // %12345, six characters, so that line is 82 long instead of 80.
  const Case cases[] = {
      {"too wide a number pushes the rest two places", 12345, "Local User", 59,
       "User:%12345 Local User       Sec:  0 MaxTime/Left:  60/  59  RAM:300k/120k/8000   "},
      {"minus sign inside the field", 1, "Local User", -3,
       "User:   1 Local User       Sec:  0 MaxTime/Left:  60/  -3  RAM:300k/120k/8000   "},
      {"negative number too wide", 1, "Local User", -1000,
       "User:   1 Local User       Sec:  0 MaxTime/Left:  60/%-1000  RAM:300k/120k/8000   "},
      {"long name cut to 16", 1, "Bartholomew Q. Featherstonehaugh", 59,
       "User:   1 Bartholomew Q. F Sec:  0 MaxTime/Left:  60/  59  RAM:300k/120k/8000   "},
      {"empty name is all blanks", -1, "", 59,
       "User:  -1                  Sec:  0 MaxTime/Left:  60/  59  RAM:300k/120k/8000   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSession session = localUser();
    session.userNumber = c.userNumber;
    session.userName = c.userName;
    session.minutesRemaining = c.remaining;
    EXPECT_EQ(formatStatusLine(session, kMemory), c.expected);
  }
}

TEST(FormatStatusLine, MemoryInKilobytesRoundedToNearest) {
  struct Case {
    std::int64_t dataBytes, stringBytes, stack;
    const char* ram;
  };
  // Halves round away from zero: 1535 bytes give 1k, 1536 give 2k, and -512 gives -1k. The largest
  // 64-bit count must round up without overflowing on the way. The stack figure is printed
  // undivided.
  const Case cases[] = {
      {1535, 1536, 0, "RAM:  1k/  2k/   0"},
      {0, 511, 12, "RAM:  0k/  0k/  12"},
      {512, 1023, 1, "RAM:  1k/  1k/   1"},
      {-512, -511, 1, "RAM: -1k/  0k/   1"},
      {std::numeric_limits<std::int64_t>::max(), 0, 1, "RAM:%9007199254740992k/  0k/   1"},
      {999 * 1024, 1000 * 1024, 99999, "RAM:999k/%1000k/%99999"},
  };
  for (const Case& c : cases) {
    const std::string line =
        formatStatusLine(localUser(), platform::MemoryFigures{c.dataBytes, c.stringBytes, c.stack});
    // The three trailing blanks prove that nothing follows the stack figure; searching allows for
    // overflowing fields.
    EXPECT_NE(line.find(std::string(c.ram) + "   "), std::string::npos) << line;
  }
}

TEST(DrawStatusLine, ScreenStepsInOrderAndNothingToTheCaller) {
  TestDoor t;
  t.remote();
  t.door.session.userNumber = 1;
  t.door.session.userName = "Local User";
  t.clock.advanceMonotonic(std::chrono::minutes(1));  // a minute after the start: 59 left

  drawStatusLine(t.door);

  // Row 24 lies outside the 1-23 window, so the full window must come before the cursor move.
  EXPECT_EQ(t.screen.log(),
            "[save][window full][cursor 24,1][colours 0 on 7]"
            "User:   1 Local User       Sec:  0 MaxTime/Left:  60/  59  RAM:300k/120k/8000   "
            "[colours 2 on 0][window 1-23][restore]");
  // Drawing also updates the session's remaining minutes from the clock.
  EXPECT_EQ(t.door.session.minutesRemaining, 59);
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.console.output(), "");
}

}  // namespace
}  // namespace gax::door
