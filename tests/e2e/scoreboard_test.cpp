// The real gax with a caller known by name (DORINFO1.DEF gives no user number) on a board
// where no game has been recorded yet: looking the caller up and showing the scoreboard
// read the score file and create none.

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

TEST(Scoreboard, WithoutAScoreFileShowsTheEmptyTableAndCreatesNone) {
  GaxRun run;
  run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  ASSERT_TRUE(
      run.start({"-QBBS", "-STDIO", (run.directory() / "node1").string()}, CallerLine::Stdio));
  VtScreen& caller = run.caller();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));
  EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat")) << "after the caller's lookup";

  run.typeKeys(caller, "v");
  ASSERT_TRUE(run.waitForText(caller, "<Press Any KEY>"));
  // The caller's form feed puts the title on the second row.
  EXPECT_EQ(caller.readRow(2), "GAX High Scores") << caller.dump();
  EXPECT_EQ(caller.readRow(4), "Handle              User   High Score   Games") << caller.dump();
  EXPECT_EQ(caller.readRow(5), "<Press Any KEY>") << "no rows: " << caller.dump();
  EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat")) << "after the scoreboard";

  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat"));
}

}  // namespace
}  // namespace gax::e2e
