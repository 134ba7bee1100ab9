// The real gax under job control: Ctrl-Z from the sysop's shell gives the shell its
// terminal back, and fg gives the program its own mode again.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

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

}  // namespace
}  // namespace gax::e2e
