// The real gax with files that are not what their names say, and an inherited line
// descriptor that is not there: each gives a working session or a clear message, never
// a hang.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

// Nobody ever opens the other end of these fifos: opening one to write would wait for
// a reader for ever, opening one to read would wait for a writer.
TEST(OddFiles, FifosAsTheLogAndTheInstructionsAreLeftAlone) {
  GaxRun run;
  ASSERT_EQ(mkfifo((run.directory() / "bbs.log").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((run.directory() / "GAX.INS").c_str(), 0644), 0);
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  run.typeKeys(screen, "i");
  // Shown as missing, and the log line that goes with it costs nothing.
  ASSERT_TRUE(run.waitForOutput(screen, "File: GAX.INS missing."));
  ASSERT_TRUE(run.waitForOutput(screen, "<Press Any KEY>"));
  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu again"));
  run.typeKeys(screen, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(fs::is_fifo(run.directory() / "GAX.INS")) << "a fifo is not removed as empty";
  EXPECT_TRUE(fs::is_fifo(run.directory() / "bbs.log"));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

// A symbolic link loop is there, out of reach: named on the command line or found in
// the node directory, it stops the door with the reason, never as "Missing".
TEST(OddFiles, DropFileBehindALinkLoopStopsWithTheReason) {
  struct Case {
    const char* where;
    const char* loop;      // the link that points at itself, below the run's directory
    const char* argument;  // what the board passes
  } cases[] = {
      {"the argument", "node1/DORINFO1.DEF", "node1/DORINFO1.DEF"},
      {"the argument is a node directory", "node1", "node1"},
      {"inside the node directory", "node1/DORINFO1.DEF", "node1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    GaxRun run;
    const fs::path loop = run.directory() / c.loop;
    fs::create_directories(loop.parent_path());
    fs::create_symlink(loop.filename(), loop);
    const std::string argument = (run.directory() / c.argument).string();
    ASSERT_TRUE(run.start({"-QBBS", argument}, CallerLine::None));
    std::optional<ChildStatus> status = run.waitForExit();
    ASSERT_TRUE(status.has_value()) << run.report();
    EXPECT_TRUE(status->exited && status->exitCode == 1) << status->describe();
    const std::string expected =
        "gax: Cannot read the drop file " + loop.string() + ": Too many levels of symbolic links.";
    EXPECT_NE(run.localBytes().find(expected), std::string::npos) << run.report();
    EXPECT_EQ(run.localBytes().find("Missing"), std::string::npos) << run.report();
    EXPECT_TRUE(fs::is_symlink(loop)) << "left where it is";
    EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
  }
}

// Descriptor 3 is the first one the program would open itself: taken for the caller's
// line, the program's own wait descriptor would have become the line.
TEST(OddFiles, InheritedLineThatIsNotOpenIsNamedAndNothingElseIsTaken) {
  GaxRun run;
  run.addFile("DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::None, {"GAX_COM1=fd:3"}));
  std::optional<ChildStatus> status = run.waitForExit();
  ASSERT_TRUE(status.has_value()) << run.report();
  EXPECT_TRUE(status->exited && status->exitCode == 1) << status->describe();
  EXPECT_NE(run.localBytes().find("gax: GAX_COM1=fd:3: descriptor 3 is not open"),
            std::string::npos)
      << run.report();
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

}  // namespace
}  // namespace gax::e2e
