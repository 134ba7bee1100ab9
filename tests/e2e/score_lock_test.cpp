// The real gax, with its real bound on the score file's lock, while another node that
// holds the lock is stopped: the game goes unrecorded, the sysop is told in bbs.log,
// and the session carries on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "doubles/child_process_support.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

TEST(ScoreFileLock, NodeStoppedWhileHoldingTheLockCostsOnlyTheEntry) {
  GaxRun run;
  testing::StoppedLockHolder otherNode(run.directory() / "gaxscore.dat");
  ASSERT_TRUE(otherNode.holding());
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  run.typeKeys(screen, "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                            "the first move prompt"));
  run.typeKeys(screen, "q");
  // The prompt comes once the recording has given up, about 10 s on.
  ASSERT_TRUE(
      run.waitUntil([&] { return screen.readRow(kComputerRow).ends_with("<Press Any KEY>"); },
                    "the prompt after the result"));

  std::ifstream log(run.directory() / "bbs.log", std::ios::binary);
  const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(logged.find(" Game of Local User (user 1) not recorded in gaxscore.dat: still "
                        "locked by another node after 10 s\r\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(std::filesystem::file_size(run.directory() / "gaxscore.dat"), 0u);

  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game"));
  run.typeKeys(screen, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

}  // namespace
}  // namespace gax::e2e
