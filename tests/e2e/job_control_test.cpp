// The real gax under job control: Ctrl-Z from the sysop's shell gives the shell its
// terminal back, and fg gives the program its own mode again.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

TEST(JobControl, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  GaxRun run;
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  const TerminalMode raw = run.localModeNow();
  ASSERT_FALSE(raw.canonical());

  run.sendSignal(SIGTSTP);
  ASSERT_TRUE(run.waitUntil([&] { return run.stopped(); }, "the program stopped"));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
  // The shell, meanwhile, has its own ideas about the terminal.
  run.setLocalLineMode();

  const std::size_t shownBeforeContinue = run.localBytes().size();
  run.sendSignal(SIGCONT);
  ASSERT_TRUE(run.waitUntil([&] { return run.localModeNow() == raw; }, "the raw mode again"));
  // The local status line is drawn again.
  ASSERT_TRUE(run.waitUntil(
      [&] {
        return run.localBytes().find("MaxTime/Left", shownBeforeContinue) != std::string::npos;
      },
      "the status line drawn again"));
  run.typeKeys(screen, "q");
  ASSERT_TRUE(run.waitForText(screen, "Returning to DOS..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

// A continue is seen wherever it lands: in the sleep, in the key poll that a key woke,
// or between the poll and the next sleep. Each one draws the status line again, at
// once, not at the next key.
TEST(JobControl, EveryContinueRedrawsTheStatusLineWhereverItLands) {
  constexpr int kContinues = 60;
  GaxRun run;
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  run.typeKeys(screen, "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); }, "a game"));
  std::mt19937 random(21);
  std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
  for (int continued = 0; continued < kContinues; ++continued) {
    SCOPED_TRACE(continued);
    const std::size_t mark = run.localBytes().size();
    // A digit is no row: the prompt ignores it and draws nothing, but the key poll
    // runs for it, so that the continue lands before, in or after it.
    run.typeKeys(screen, "9");
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    run.sendSignal(SIGCONT);
    ASSERT_TRUE(run.waitUntil(
        [&] { return run.localBytes().find("MaxTime/Left", mark) != std::string::npos; },
        "the status line drawn again"));
  }
  run.typeKeys(screen, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(screen); }, "the result"));
  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  run.typeKeys(screen, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

}  // namespace
}  // namespace gax::e2e
