// The real gax started twice for one node, as a board that starts a node's door again
// while the first still runs on the same line: the second refuses, names the node and
// the first door's process, exits with status 1 and touches nothing. Another node, and
// the same node once the first door has gone, start as ever.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

::testing::AssertionResult startsNode(GaxRun& run, const fs::path& node, CallerLine line) {
  ::testing::AssertionResult started = run.start({"-DOOR32", "-STDIO", node.string()}, line);
  if (!started) return started;
  return run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu");
}

TEST(NodeLock, SameNodeStartedTwiceRefusesTheSecondDoor) {
  testing::TempDirectory board;
  const std::string door32 = dropFileFixture("door32-stdio/door32.sys");  // node 3
  GaxRun first(board.path());
  first.addFile("node3/door32.sys", door32);
  first.addFile("node4/door32.sys", withLine(door32, 11, "4"));
  ASSERT_TRUE(startsNode(first, board.path() / "node3", CallerLine::Stdio));

  {
    GaxRun second(board.path());
    ASSERT_TRUE(second.start({"-DOOR32", "-STDIO", (board.path() / "node3").string()},
                             CallerLine::StdioPipes));
    std::optional<ChildStatus> status = second.waitForExit();
    ASSERT_TRUE(status.has_value()) << second.report();
    EXPECT_TRUE(status->exited && status->exitCode == 1) << status->describe();
    EXPECT_NE(second.localBytes().find("gax: Node 3 is already running gax (process " +
                                       std::to_string(first.pid()) + ", gaxnode3.lck)"),
              std::string::npos)
        << second.report();
    EXPECT_EQ(second.callerBytes(), "") << "nothing on the caller's line";
  }
  EXPECT_EQ(testing::fileContents(board.path() / "gaxnode3.lck"),
            std::to_string(first.pid()) + "\n");
  EXPECT_FALSE(fs::exists(board.path() / "gaxscore.dat")) << "nothing recorded";

  {
    GaxRun otherNode(board.path());
    ASSERT_TRUE(startsNode(otherNode, board.path() / "node4", CallerLine::Stdio));
    otherNode.typeKeys(otherNode.caller(), "q");
    EXPECT_TRUE(exitsWithStatusZero(otherNode));
  }

  // The first door plays on: its caller's keys are its own.
  first.typeKeys(first.caller(), "q");
  EXPECT_TRUE(exitsWithStatusZero(first));

  // The file stays behind, naming a process that has gone: it blocks nobody.
  ASSERT_TRUE(fs::exists(board.path() / "gaxnode3.lck"));
  GaxRun again(board.path());
  ASSERT_TRUE(startsNode(again, board.path() / "node3", CallerLine::Stdio));
  again.typeKeys(again.caller(), "q");
  EXPECT_TRUE(exitsWithStatusZero(again));
}

}  // namespace
}  // namespace gax::e2e
