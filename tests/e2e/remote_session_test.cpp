// The real gax with a remote caller: on standard input and output as a board
// program on Linux starts a native door, or on a second pty named by GAX_COM1 while
// the sysop watches on the program's own terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

// What a caller's terminal receives first, byte for byte: the clear, the form feed
// that follows every full-screen clear with the cursor put on row 2, and the title.
constexpr std::string_view kMenuOpening =
    "\x1b[0m\x1b[44m\x1b[37m\x1b[44;37m\x1b[2J\r\n\x0c\r\n\x1b[2;1HGAX! ver 1.31\r\n\r\n";
constexpr std::string_view kClearAndFormFeed = "\x1b[2J\r\n\x0c\r\n";
constexpr int kMovesToPlay = 2;
constexpr int kStatusRow = 24;

// A couple of the caller's moves, typed on `keyboard` from what `screen` shows, then Q
// at the next from-prompt: the game ends at once with its result.
void playTwoMovesAndQuit(GaxRun& run, const VtScreen& screen, const VtScreen& keyboard) {
  for (int move = 0; move < kMovesToPlay; ++move) {
    ASSERT_TRUE(run.waitUntil(
        [&] { return movePromptShown(screen, kFromPromptRow) || gameResultShown(screen); },
        "the caller's move prompt"));
    ASSERT_FALSE(gameResultShown(screen)) << "the game ended after " << move << " moves";
    ASSERT_TRUE(playGreedyMove(run, screen, keyboard));
  }
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); }, "the third prompt"));
  run.typeKeys(keyboard, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(screen); }, "the result after Q"));
}

void expectRowsEqual(const VtScreen& expected, const VtScreen& actual, int first, int last) {
  for (int row = first; row <= last; ++row) {
    EXPECT_EQ(actual.readRow(row), expected.readRow(row)) << "row " << row;
  }
}

TEST(RemoteSession, CallerOnStandardInputAndOutputPlaysAndQuits) {
  GaxRun run;
  run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  ASSERT_TRUE(
      run.start({"-QBBS", "-STDIO", (run.directory() / "node1").string()}, CallerLine::Stdio));
  VtScreen& caller = run.caller();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));

  // Start-up says nothing to the caller: the first bytes are the menu's.
  EXPECT_TRUE(run.callerBytes().starts_with(kMenuOpening)) << run.callerBytes().substr(0, 80);
  EXPECT_EQ(caller.readRow(kMenuTitleRow), "GAX! ver 1.31");
  std::optional<int> minutes = menuPromptMinutes(caller);
  ASSERT_TRUE(minutes.has_value());
  EXPECT_TRUE(*minutes == 60 || *minutes == 59) << caller.dump();
  TerminalMode during = run.callerModeNow();
  EXPECT_FALSE(during.echoes());
  EXPECT_FALSE(during.canonical());

  run.typeKeys(caller, "c");
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "the game screen"));
  EXPECT_EQ(caller.readRow(kCallerScoreRow), "Score  DANTE ALIGHIERI  (O): 2");
  EXPECT_EQ(caller.readRow(kFromPromptRow).substr(0, 29), "DANTE ALIGHIERI- Your Move? [");
  ASSERT_NO_FATAL_FAILURE(playTwoMovesAndQuit(run, caller, caller));

  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu after the game"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitForText(caller, "Returning to ENiGMA Test Board..."));
  ASSERT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
  // The score file stays in the door's directory, not in the node's.
  EXPECT_EQ(std::filesystem::file_size(run.directory() / "gaxscore.dat"), 28u);
}

// A board that stops relaying the pty the moment the door has exited still passes on
// the farewell: the door does not exit until its last words have left the line.
TEST(RemoteSession, LastWordsReachABoardThatStopsReadingAtTheExit) {
  constexpr std::chrono::milliseconds kRelayStep{50};
  GaxRun run;
  run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  ASSERT_TRUE(
      run.start({"-QBBS", "-STDIO", (run.directory() / "node1").string()}, CallerLine::Stdio));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu"));
  run.typeKeys(run.caller(), "q");
  std::optional<ChildStatus> status = run.relayUntilExit(kRelayStep);
  ASSERT_TRUE(status.has_value()) << run.report();
  EXPECT_TRUE(run.callerBytes().ends_with("Returning to ENiGMA Test Board...\r\n"))
      << run.callerBytes().substr(run.callerBytes().size() > 80 ? run.callerBytes().size() - 80
                                                                : 0);
}

// The sysop's terminal stops reading while the session goes on: its pty fills, and the
// caller must still get every screen. The sysop's keys (which a stalled ssh link may
// still carry) drive the menu round: one key chooses nothing, the pause check after the
// clear takes the next, and the third ends the one-second pause after the form feed.
TEST(RemoteSession, SysopTerminalThatIsNeverReadDoesNotHoldTheCaller) {
  constexpr int kRedraws = 300;  // far more than a pty's buffer holds of the console's
  GaxRun run;
  run.addFile("CHAIN.TXT", dropFileFixture("wwiv5/chain.txt"));
  ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::SecondPty));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu"));
  run.setSysopTerminalReading(false);
  const int menusBefore = occurrences(run.callerBytes(), "Select [");
  const int formFeedsBefore = occurrences(run.callerBytes(), "\f");
  for (int redraw = 1; redraw <= kRedraws; ++redraw) {
    // One key a redraw, typed once the redraw before has begun: it ends that redraw's
    // pause after the form feed, which only a local key cuts short.
    run.typeKeys(run.local(), "x");
    ASSERT_TRUE(run.waitUntil(
        [&] { return occurrences(run.callerBytes(), "\f") >= formFeedsBefore + redraw; },
        "menu redraw " + std::to_string(redraw) + " on the caller's line"));
  }
  ASSERT_TRUE(run.waitUntil(
      [&] { return occurrences(run.callerBytes(), "Select [") >= menusBefore + kRedraws; },
      "the last menu on the caller's line"));

  run.typeKeys(run.caller(), "q");
  ASSERT_TRUE(run.waitForOutput(run.caller(), "Returning to"));
  run.setSysopTerminalReading(true);
  ASSERT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

TEST(RemoteSession, CallerOnSecondPtyWhileTheSysopWatches) {
  GaxRun run;
  run.addFile("chain.txt", dropFileFixture("wwiv5/chain.txt"));
  ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::SecondPty));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(sysop); }, "the sysop's menu"));

  EXPECT_TRUE(run.callerBytes().starts_with(kMenuOpening)) << run.callerBytes().substr(0, 80);
  EXPECT_NE(run.localBytes().find("WWIV Mode Confirmed."), std::string::npos);
  expectRowsEqual(caller, sysop, 1, kMenuPromptRow);
  std::optional<int> minutes = menuPromptMinutes(caller);
  ASSERT_TRUE(minutes.has_value());
  EXPECT_TRUE(*minutes == 90 || *minutes == 89) << caller.dump();

  // F3 gives a minute and shows the status line to the sysop alone.
  const std::size_t callerBytesBefore = run.callerBytes().size();
  const CursorPosition sysopCursor = sysop.cursor();
  run.typeKeys(sysop, kKeyF3);
  static const std::regex kStatusLine(
      R"(^User:  12 Dark Knight      Sec:  0 MaxTime/Left:  91/  9[01]  RAM:.*)");
  ASSERT_TRUE(run.waitUntil(
      [&] {
        return std::regex_match(sysop.readRow(kStatusRow), kStatusLine) &&
               sysop.cursor() == sysopCursor;
      },
      "the status line after F3"));
  EXPECT_EQ(sysop.readRow(kStatusRow).size(), 80u - 3u) << "three blanks end the line";
  EXPECT_EQ(run.callerBytes().size(), callerBytesBefore);
  EXPECT_EQ(caller.readRow(kStatusRow), "");

  run.typeKeys(caller, "C");
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "the game screen"));
  EXPECT_EQ(caller.readRow(kCallerScoreRow), "Score  Dark Knight      (O): 2");
  ASSERT_NO_FATAL_FAILURE(playTwoMovesAndQuit(run, caller, caller));
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(sysop); }, "the sysop's result"));
  expectRowsEqual(caller, sysop, kBoardFirstRow, kComputerRow);
  // The menu's clear and the game screen's, each followed by its form feed.
  EXPECT_EQ(occurrences(run.callerBytes(), kClearAndFormFeed), 2);
  EXPECT_EQ(occurrences(run.localBytes(), "\x0c"), 0);

  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu after the game"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitForText(caller, "Returning to Gotham City BBS..."));
  ASSERT_TRUE(run.waitForText(sysop, "Returning to Gotham City BBS..."));
  ASSERT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
  EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
}

}  // namespace
}  // namespace gax::e2e
