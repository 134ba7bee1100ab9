#include "platform/terminal/posix_local_screen.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/locale_support.h"
#include "platform/pipe_support.h"
#include "platform/posix/terminal_mode.h"

namespace {

using gax::platform::PcColour;
using gax::platform::terminal::PosixLocalScreen;
using gax::platform::terminal::PosixSpeaker;
using gax::platform::terminal::ScreenMode;

using gax::testing::Pipe;

class PosixLocalScreenTest : public ::testing::Test {
 protected:
  PosixLocalScreen screenIn(ScreenMode mode, bool utf8 = false) {
    // The returned object is built directly in the caller's variable, with no copy or move. Both
    // pipes are passed whatever the mode, so a test can check that the other one stayed empty.
    return PosixLocalScreen(terminal.writeEnd, errors.writeEnd, utf8, mode);
  }
  Pipe terminal;
  Pipe errors;
};

// Drives every operation once, as the status line does.
void drawEverything(PosixLocalScreen& screen) {
  // The speaker sounds through the screen, so the bell obeys the mode as well: it is \a on a
  // terminal and nothing on the error stream.
  PosixSpeaker speaker(screen);
  // Setting a window sends a terminal's cursor home, so the position is saved before the first
  // window change and restored after the last.
  screen.saveCursor();
  screen.setFullWindow();
  screen.setCursor(24, 1);
  screen.setColours(PcColour::Black, PcColour::White);
  screen.write("User:   1");
  screen.setColours(PcColour::Green, PcColour::Black);
  screen.setWindow(1, 23);
  screen.restoreCursor();
  screen.writeLine("Running in LOCAL Mode.");
  speaker.beep();
}

// The console gathers what it is given; the status line drawn between two of its
// writes must still land between them on the terminal.
TEST_F(PosixLocalScreenTest, ConsoleTextGatheredBeforeTheScreenGoesOutFirst) {
  gax::platform::terminal::PosixConsole console(terminal.writeEnd, false);
  PosixLocalScreen screen = screenIn(ScreenMode::Terminal);
  screen.setPrecedingOutput(&console);
  console.write("menu line\r\n");
  screen.setCursor(24, 1);
  screen.write("User: 1");
  console.write("prompt");
  console.flushWithinStallBound();
  EXPECT_EQ(terminal.take(), "menu line\r\n\x1b[24;1HUser: 1prompt");
}

TEST_F(PosixLocalScreenTest, TerminalGetsTheExactAnsiOfEachOperation) {
  PosixLocalScreen screen = screenIn(ScreenMode::Terminal);
  drawEverything(screen);
  // ESC 7 and ESC 8 are written in octal, so that the digit cannot join the escape.
  EXPECT_EQ(terminal.take(),
            "\0337\033[r\033[24;1H\033[0;30;47mUser:   1\033[0;32;40m\033[1;23r\0338"
            "Running in LOCAL Mode.\r\n\a");
  EXPECT_EQ(errors.take(), "");
}

TEST_F(PosixLocalScreenTest, ErrorStreamGetsOnlyTheTextInLines) {
  PosixLocalScreen screen = screenIn(ScreenMode::ErrorStream);
  drawEverything(screen);
  // write() ends no line and writeLine() adds a bare line feed, so the two texts run together; a
  // terminal gets CR LF instead.
  EXPECT_EQ(errors.take(), "User:   1Running in LOCAL Mode.\n");
  EXPECT_EQ(terminal.take(), "");
}

TEST_F(PosixLocalScreenTest, OffWritesNothingAnywhere) {
  PosixLocalScreen screen = screenIn(ScreenMode::Off);
  drawEverything(screen);
  EXPECT_EQ(terminal.take(), "");
  EXPECT_EQ(errors.take(), "");
  // The same screen can be switched on later, and nothing drawn while it was off is kept and
  // replayed.
  screen.setMode(ScreenMode::Terminal);
  screen.write("now");
  EXPECT_EQ(terminal.take(), "now");
}

TEST_F(PosixLocalScreenTest, PcColoursBecomeTheirSgrColours) {
  struct ColourCase {
    PcColour foreground;
    PcColour background;
    const char* sgr;
  };
  // The eight dark colours use 30-37 and 40-47, the bright ones 90-97 and 100-107, so Grey on
  // LightBlue is 90;104. Brown is 33 and Yellow 93. The leading 0 clears earlier attributes, so a
  // sequence does not depend on the one before it.
  const std::vector<ColourCase> cases{
      {PcColour::Black, PcColour::Blue, "\x1b[0;30;44m"},
      {PcColour::Blue, PcColour::Green, "\x1b[0;34;42m"},
      {PcColour::Green, PcColour::Cyan, "\x1b[0;32;46m"},
      {PcColour::Cyan, PcColour::Red, "\x1b[0;36;41m"},
      {PcColour::Red, PcColour::Magenta, "\x1b[0;31;45m"},
      {PcColour::Magenta, PcColour::Brown, "\x1b[0;35;43m"},
      {PcColour::Brown, PcColour::White, "\x1b[0;33;47m"},
      {PcColour::White, PcColour::Black, "\x1b[0;37;40m"},
      {PcColour::Grey, PcColour::LightBlue, "\x1b[0;90;104m"},
      {PcColour::LightBlue, PcColour::Black, "\x1b[0;94;40m"},
      {PcColour::LightGreen, PcColour::Black, "\x1b[0;92;40m"},
      {PcColour::LightCyan, PcColour::Black, "\x1b[0;96;40m"},
      {PcColour::LightRed, PcColour::Black, "\x1b[0;91;40m"},
      {PcColour::LightMagenta, PcColour::Black, "\x1b[0;95;40m"},
      {PcColour::Yellow, PcColour::Blue, "\x1b[0;93;44m"},
      {PcColour::BrightWhite, PcColour::Red, "\x1b[0;97;41m"},
  };
  PosixLocalScreen screen = screenIn(ScreenMode::Terminal);
  for (const ColourCase& c : cases) {
    screen.setColours(c.foreground, c.background);
    EXPECT_EQ(terminal.take(), c.sgr)
        << static_cast<int>(c.foreground) << " on " << static_cast<int>(c.background);
  }
}

// The screen that decides from the locale asks it when it first shows text: a screen
// that is off from the start never looks the locale up.
TEST_F(PosixLocalScreenTest, TheLocaleIsAskedWhenTextIsFirstShown) {
  if (!gax::testing::haveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale here";
  std::optional<gax::testing::ScopedLcAll> locale;
  locale.emplace("C");
  PosixLocalScreen screen(terminal.writeEnd, ScreenMode::Terminal);
  locale.emplace("C.UTF-8");
  screen.write("\xC4");
  locale.emplace("C");
  screen.write("\xC4");
  EXPECT_EQ(terminal.take(), "\u2500\u2500");
}

TEST_F(PosixLocalScreenTest, CodePage437TextIsShownOnAUtf8Terminal) {
  PosixLocalScreen screen = screenIn(ScreenMode::Terminal, true);
  screen.write("J\x81rgen");
  screen.writeLine("\xC4\xC4");
  EXPECT_EQ(terminal.take(), "J\u00FCrgen\u2500\u2500\r\n");
  // A second screen on the same pipe, without UTF-8: byte 0x81 passes unchanged instead of
  // becoming U+00FC.
  PosixLocalScreen bytes = screenIn(ScreenMode::Terminal, false);
  bytes.write("J\x81rgen");
  EXPECT_EQ(terminal.take(), "J\x81rgen");
}

TEST_F(PosixLocalScreenTest, TextWindowIsUndoneOnTheWayOutWithoutMovingTheCursor) {
  {
    PosixLocalScreen screen = screenIn(ScreenMode::Terminal);
    screen.setWindow(1, 23);
    terminal.take();
    // What the exit path and the signal handlers do: the sysop's shell must get its
    // whole screen back.
    gax::platform::posix::restoreAllTerminals();
    EXPECT_EQ(terminal.take(), "\0337\033[r\0338");  // ESC 7, ESC [ r, ESC 8
    gax::platform::posix::restoreAllTerminals();
    EXPECT_EQ(terminal.take(), "");  // once
  }
  {
    PosixLocalScreen screen = screenIn(ScreenMode::Terminal);
    screen.setWindow(1, 23);
  }
  gax::platform::posix::restoreAllTerminals();
  EXPECT_EQ(terminal.take(), "\x1b[1;23r");  // a screen that has gone leaves nothing to undo

  PosixLocalScreen screen = screenIn(ScreenMode::Terminal);
  screen.setWindow(1, 23);
  screen.setMode(ScreenMode::Off);  // the descriptor turned out to be the caller's line
  gax::platform::posix::restoreAllTerminals();
  EXPECT_EQ(terminal.take(), "\x1b[1;23r");
}

}  // namespace
