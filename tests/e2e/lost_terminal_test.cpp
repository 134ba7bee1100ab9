// The real gax when a terminal goes away: SIGHUP, or the terminal closing. Where the
// terminal that went was the caller's, the session ends at once and a game in progress
// is not recorded; where it was only the sysop's, the caller plays on.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

// Far less than the 30 s of the page or the 320 s of the idle limit, and far more than
// an end at once takes, also on a loaded machine.
constexpr std::chrono::seconds kSoon{10};

constexpr std::uintmax_t kScoreRecordBytes = 28;

// The records in the score file; none without one (a recorded game creates it).
std::uintmax_t scoreRecords(const GaxRun& run) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(run.directory() / "gaxscore.dat", error);
  return error ? 0 : bytes / kScoreRecordBytes;
}

enum class Loss { HangupSignal, TerminalClosed };

const char* describe(Loss loss) {
  return loss == Loss::HangupSignal ? "SIGHUP" : "the terminal closes";
}

void startAtTheMenu(GaxRun& run, CallerLine line) {
  std::vector<std::string> arguments;
  if (line == CallerLine::Stdio) {
    run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
    arguments = {"-QBBS", "-STDIO", (run.directory() / "node1").string()};
  } else if (line == CallerLine::SecondPty) {
    run.addFile("CHAIN.TXT", dropFileFixture("wwiv5/chain.txt"));
    arguments = {"-WWIV"};
  }
  ASSERT_TRUE(run.start(arguments, line));
  const VtScreen& screen = line == CallerLine::None ? run.local() : run.caller();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu"));
}

// The player's side in a game against the computer, at the first move prompt.
void startAGame(GaxRun& run, const VtScreen& screen) {
  run.typeKeys(screen, "c");
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); }, "the game screen"));
}

// A local session, or a caller on standard input and output: the terminal that goes is
// the player's, and the session ends as on a lost carrier.
TEST(LostTerminal, PlayersTerminalGoneEndsTheSessionAtOnceWithNothingRecorded) {
  for (CallerLine line : {CallerLine::None, CallerLine::Stdio}) {
    for (Loss loss : {Loss::HangupSignal, Loss::TerminalClosed}) {
      SCOPED_TRACE(std::string(line == CallerLine::None ? "local, " : "stdio caller, ") +
                   describe(loss));
      GaxRun run;
      ASSERT_NO_FATAL_FAILURE(startAtTheMenu(run, line));
      const VtScreen& player = line == CallerLine::None ? run.local() : run.caller();
      ASSERT_NO_FATAL_FAILURE(startAGame(run, player));
      if (loss == Loss::HangupSignal) {
        run.sendSignal(SIGHUP);
      } else if (line == CallerLine::None) {
        run.closeLocalTerminal();
      } else {
        run.hangUpCaller();
      }
      std::optional<ChildStatus> status = run.waitForExit(kSoon);
      ASSERT_TRUE(status.has_value()) << run.report();
      EXPECT_TRUE(status->exited && status->exitCode == 0) << status->describe();
      EXPECT_EQ(scoreRecords(run), 0u) << run.report();
      if (loss == Loss::HangupSignal) {
        const bool local = line == CallerLine::None;
        EXPECT_TRUE(local ? modeRestored(run.localModeBefore(), run.localModeNow())
                          : modeRestored(run.callerModeBefore(), run.callerModeNow()));
      }
    }
  }
}

// A caller on a line of their own: only the sysop's side has gone. The caller finishes
// a game, which is recorded, and leaves by the menu.
TEST(LostTerminal, SysopsTerminalGoneLeavesTheCallerPlaying) {
  for (Loss loss : {Loss::HangupSignal, Loss::TerminalClosed}) {
    SCOPED_TRACE(describe(loss));
    GaxRun run;
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(run, CallerLine::SecondPty));
    VtScreen& caller = run.caller();
    ASSERT_NO_FATAL_FAILURE(startAGame(run, caller));
    if (loss == Loss::HangupSignal) {
      run.sendSignal(SIGHUP);
    } else {
      run.closeLocalTerminal();
    }
    ASSERT_TRUE(playGreedyMove(run, caller, caller));
    ASSERT_TRUE(
        run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "the next move"));
    run.typeKeys(caller, "q");
    ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result after Q"));
    run.typeKeys(caller, " ");
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu after the game"));
    run.typeKeys(caller, "q");
    ASSERT_TRUE(run.waitForText(caller, "Returning to Gotham City BBS..."));
    EXPECT_TRUE(exitsWithStatusZero(run));
    EXPECT_EQ(scoreRecords(run), 1u);
    EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
  }
}

// The page runs 30 s and reads nothing from the caller; a caller who hangs up meanwhile
// still ends the session at once.
TEST(LostTerminal, CallerHangingUpDuringThePageEndsTheSession) {
  GaxRun run;
  ASSERT_NO_FATAL_FAILURE(startAtTheMenu(run, CallerLine::SecondPty));
  run.typeKeys(run.caller(), "h");
  ASSERT_TRUE(run.waitForText(run.local(), "You are being paged"));
  run.hangUpCaller();
  std::optional<ChildStatus> status = run.waitForExit(kSoon);
  ASSERT_TRUE(status.has_value()) << run.report();
  EXPECT_TRUE(status->exited && status->exitCode == 0) << status->describe();
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

// A whole move typed at once, as it arrives in one packet over a network.
TEST(TypedAhead, WholeMoveInOneWriteMakesTheMove) {
  GaxRun run;
  ASSERT_NO_FATAL_FAILURE(startAtTheMenu(run, CallerLine::Stdio));
  VtScreen& caller = run.caller();
  ASSERT_NO_FATAL_FAILURE(startAGame(run, caller));
  run.typeKeys(caller, "a1b2");
  ASSERT_TRUE(run.waitUntil(
      [&] {
        std::optional<BoardView> board = BoardView::read(caller);
        return board && board->at(2, 2) == Piece::Caller;
      },
      "the caller's piece on B2"));
  run.terminate();
}

}  // namespace
}  // namespace gax::e2e
