// The real gax with its caller on a TCP connection that the board hands over open, as
// GAX_COM1=fd:N: the door does the telnet duties itself, and a hang-up leaves the
// connection to the board.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

using namespace std::string_literals;

// What a telnet client sends at the start: terminal type, window size, echo.
const std::string kClientNegotiation =
    "\xff\xfb\x18\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfd\x01"s;

class BorrowedSocket : public ::testing::Test {
 protected:
  void startCaller() {
    run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
    run.addFile("GAX.INS", "Solid \xff block\r\n");
    ASSERT_TRUE(run.start({"-QBBS", (run.directory() / "node1").string()}, CallerLine::TcpSocket));
    boardFlags = fcntl(run.connection()->boardEnd(), F_GETFL);
    run.typeKeys(run.caller(), kClientNegotiation);
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu"));
  }

  GaxRun run;
  int boardFlags = -1;
};

TEST_F(BorrowedSocket, KeysAmongTelnetCommandsAreAnsweredAndFFIsDoubled) {
  ASSERT_NO_FATAL_FAILURE(startCaller());
  EXPECT_EQ(run.callerBytes().find("\xff\xfb"), std::string::npos)
      << "the door starts no negotiation of its own";
  // The menu key arrives between two commands, in one packet.
  run.typeKeys(run.caller(), "\xff\xfd\x03i\xff\xf1"s);
  ASSERT_TRUE(run.waitForOutput(run.caller(), "<Press Any KEY>"));
  EXPECT_NE(run.callerBytes().find("Solid \xff\xff block\r\n"), std::string::npos)
      << "0xFF of a text file goes out as IAC IAC";
  run.typeKeys(run.caller(), "\r\0"s);
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the menu again"));
  run.typeKeys(run.caller(), "q");
  ASSERT_TRUE(run.waitForText(run.caller(), "Returning to ENiGMA Test Board..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
}

// A whole game through telnet: the squares typed in packets of their own, the result
// shown and recorded, the menu again.
TEST_F(BorrowedSocket, CallerPlaysAGameThroughTelnet) {
  constexpr int kMovesToPlay = 2;
  ASSERT_NO_FATAL_FAILURE(startCaller());
  VtScreen& caller = run.caller();
  run.typeKeys(caller, "c");
  for (int move = 0; move < kMovesToPlay; ++move) {
    ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); },
                              "the caller's move prompt"));
    ASSERT_TRUE(playGreedyMove(run, caller, caller));
  }
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "the third prompt"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result"));
  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu after the game"));
  EXPECT_EQ(std::filesystem::file_size(run.directory() / "gaxscore.dat"), 28u);
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

TEST_F(BorrowedSocket, SysopHangUpLeavesTheConnectionToTheBoard) {
  ASSERT_NO_FATAL_FAILURE(startCaller());
  run.typeKeys(run.local(), kKeyF10);
  EXPECT_TRUE(exitsWithStatusZero(run));
  LoopbackConnection& connection = *run.connection();
  EXPECT_FALSE(connection.callerSawEnd()) << "the door shut the board's connection down";
  EXPECT_EQ(fcntl(connection.boardEnd(), F_GETFL), boardFlags);
  // The board takes its caller back on the same connection.
  const std::string boardText = "Back at the board\r\n";
  ASSERT_EQ(write(connection.boardEnd(), boardText.data(), boardText.size()),
            static_cast<ssize_t>(boardText.size()));
  ASSERT_TRUE(run.waitForOutput(run.caller(), boardText));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

TEST_F(BorrowedSocket, CallerHangingUpEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(startCaller());
  run.hangUpCaller();
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

}  // namespace
}  // namespace gax::e2e
