// Two real gax processes with -LINK in one door directory, each with its caller on a
// pty: a challenge and its answers, a whole game between the callers checked against
// the rules after every move, and every way one side can leave it.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "e2e/linked_nodes_support.h"

namespace gax::e2e {
namespace {

constexpr std::size_t kScoreRecordLength = 28;
// A node that dies is seen by the other within a second; the test allows for a slow machine.
constexpr std::chrono::seconds kHangUpSeen{5};
constexpr std::string_view kSysopChatKey = "\x1bOP";  // F1
// How long a chat is watched for the processor time it takes, and the most a sleeping
// process may use meanwhile: a wait that spun would take the whole second.
constexpr std::chrono::milliseconds kChatWatched{1000};
constexpr long kQuietTicks = 10;

const VtScreen& screenOf(LinkedNodes& nodes, game::Side side) {
  return side == game::kCaller ? nodes.first().caller() : nodes.second().caller();
}
GaxRun& runOf(LinkedNodes& nodes, game::Side side) {
  return side == game::kCaller ? nodes.first() : nodes.second();
}

// Whatever `command` prints, run in `directory`.
std::string outputOf(const std::filesystem::path& directory, const std::string& command) {
  const std::string line = "cd '" + directory.string() + "' && " + command;
  std::FILE* pipe = popen(line.c_str(), "r");
  std::string output;
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, got);
  pclose(pipe);
  return output;
}

// One move typed by the side to move, checked on both screens once it is made.
::testing::AssertionResult playOneMove(LinkedNodes& nodes, OracleGame& oracle,
                                       std::mt19937& random) {
  const game::Side mover = oracle.toMove();
  const VtScreen& moverScreen = screenOf(nodes, mover);
  auto prompted = nodes.waitUntil([&] { return movePromptShown(moverScreen, kFromPromptRow); },
                                  mover == game::kCaller ? "ALICE's prompt" : "BOB's prompt");
  if (!prompted) return prompted;
  const game::Move move = oracle.randomMove(random);
  runOf(nodes, mover).typeKeys(moverScreen, moveKeys(move));
  oracle.play(move);
  return nodes.waitUntil(
      [&] {
        return oracle.shownOn(nodes.first().caller()) && oracle.shownOn(nodes.second().caller());
      },
      "the move " + moveKeys(move) + " on both boards");
}

TEST(LinkedGame, WholeGameOfRandomLegalMovesShowsTheSameBoardOnBothAndRecordsBoth) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  // Both nodes are in the door, as the board's "who is online" screen sees them.
  const std::string who = outputOf(nodes.directory(), std::string(GAX_BINARY) + " --who=json");
  EXPECT_NE(who.find("{\"node\":1,\"name\":\"ALICE\",\"state\":\"menu\""), std::string::npos)
      << who;
  EXPECT_NE(who.find("{\"node\":2,\"name\":\"BOB\",\"state\":\"menu\""), std::string::npos) << who;

  ASSERT_TRUE(nodes.challengeAccepted());
  EXPECT_EQ(nodes.first().caller().readRow(kCallerScoreRow), "Score  ALICE            (O): 2");
  EXPECT_EQ(nodes.second().caller().readRow(kOpponentScoreRow), "       BOB              (X): 2");
  const std::string during = outputOf(nodes.directory(), std::string(GAX_BINARY) + " --who");
  EXPECT_EQ(std::count(during.begin(), during.end(), '\n'), 3) << during;
  EXPECT_NE(during.find("in a game"), std::string::npos) << during;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  OracleGame oracle;
  while (!oracle.over()) ASSERT_TRUE(playOneMove(nodes, oracle, random));
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return gameResultShown(nodes.first().caller()) && gameResultShown(nodes.second().caller());
      },
      "the result on both nodes"));
  // The side with more pieces wins; a tie goes to side 2.
  const bool firstWon = oracle.count(game::kCaller) > oracle.count(game::kOpponent);
  EXPECT_EQ(nodes.first().caller().readRow(kComputerRow).starts_with("Great Game! You Won!"),
            firstWon);
  EXPECT_EQ(nodes.second().caller().readRow(kComputerRow).starts_with("Great Game! You Won!"),
            !firstWon);
  // Each node recorded its own caller's game: two callers, one record each.
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        std::error_code ignored;
        return std::filesystem::file_size(nodes.directory() / "gaxscore.dat", ignored) ==
               2 * kScoreRecordLength;
      },
      "both games recorded"));

  nodes.first().typeKeys(nodes.first().caller(), " ");
  nodes.second().typeKeys(nodes.second().caller(), " ");
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return linkMenuShown(nodes.first().caller()) && linkMenuShown(nodes.second().caller());
      },
      "both menus after the game"));
  nodes.first().typeKeys(nodes.first().caller(), "q");
  nodes.second().typeKeys(nodes.second().caller(), "q");
  EXPECT_TRUE(exitsWithStatusZero(nodes.first()));
  EXPECT_TRUE(exitsWithStatusZero(nodes.second()));
  // Every entry went with its node.
  EXPECT_EQ(outputOf(nodes.directory(), std::string(GAX_BINARY) + " --who=json"), "[]\n");
  EXPECT_TRUE(std::filesystem::is_empty(nodes.directory() / "gaxlink"));
}

TEST(LinkedGame, ChallengeRefusedLeavesBothAtTheirMenus) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challenge());
  nodes.second().typeKeys(nodes.second().caller(), "n");
  ASSERT_TRUE(nodes.waitUntil([&] { return nodes.first().caller().contains("BOB declined."); },
                              "the refusal told to the challenger"));
  // The challenged caller's screen keeps its menu: the notice, then the prompt again.
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        const VtScreen& screen = nodes.second().caller();
        return screen.contains("Challenge declined.") &&
               screen.readRow(kLinkMenuPromptRow + 4).starts_with("Select [");
      },
      "the prompt again under the notice"));
  EXPECT_EQ(nodes.second().caller().readRow(kMenuTitleRow), "GAX! ver 1.31");
  nodes.second().typeKeys(nodes.second().caller(), "q");
  EXPECT_TRUE(nodes.second().waitForText(nodes.second().caller(), "Returning to"));
}

TEST(LinkedGame, ChallengeNotAnsweredWithinTheBoundIsRefused) {
  LinkedNodes nodes({"GAX_LINK_ANSWER_SECONDS=1"});
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challenge());
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return nodes.first().caller().contains("BOB did not answer.") &&
               nodes.second().caller().contains("No answer: challenge declined.");
      },
      "the time-out on both nodes"));
}

TEST(LinkedGame, ChallengerWhoHangsUpWithdrawsTheChallenge) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challenge());
  nodes.first().hangUpCaller();
  ASSERT_TRUE(nodes.waitUntil(
      [&] { return nodes.second().caller().contains("ALICE withdrew the challenge."); },
      "the withdrawal", kHangUpSeen));
}

TEST(LinkedGame, CallerWhoHangsUpMidGameEndsItForTheOther) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challengeAccepted());
  std::mt19937 random(1);
  OracleGame oracle;
  ASSERT_TRUE(playOneMove(nodes, oracle, random));
  // BOB is to move; ALICE waits. BOB's line goes.
  nodes.second().hangUpCaller();
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return nodes.first().caller().readRow(kLinkNoticeRow) == "BOB has left the game." &&
               gameResultShown(nodes.first().caller());
      },
      "the notice on the node left", kHangUpSeen));
  nodes.first().typeKeys(nodes.first().caller(), " ");
  ASSERT_TRUE(nodes.waitUntil([&] { return linkMenuShown(nodes.first().caller()); },
                              "the menu after the game"));
}

// The board drops both lines at once (a restart of the telnet server): each node is told
// by the link that the other left while its own caller is gone too, and ends all the same.
TEST(LinkedGame, BothCallersHangingUpAtOnceEndBothNodes) {
  LinkedNodes nodes({}, CallerLine::SecondPty);
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challengeAccepted());
  nodes.first().hangUpCaller();
  nodes.second().hangUpCaller();
  EXPECT_TRUE(nodes.first().waitForExit(kHangUpSeen).has_value()) << "the first node";
  EXPECT_TRUE(nodes.second().waitForExit(kHangUpSeen).has_value()) << "the second node";
}

// The processor time a process has used, in clock ticks.
long cpuTicksOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The fields after the command's closing parenthesis, from the third (the state).
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  constexpr int kUserTimeField = 14;
  constexpr int kSystemTimeField = 15;
  long ticks = 0;
  std::string field;
  for (int number = 3; number <= kSystemTimeField && fields >> field; ++number) {
    if (number == kUserTimeField || number == kSystemTimeField) ticks += std::stol(field);
  }
  return ticks;
}

// The sysop chats with BOB while BOB waits for ALICE's move, and ALICE hangs up: the
// chat goes on, asleep (the link's news waits), and once it is over BOB is told.
TEST(LinkedGame, SysopsChatHoldsTheGameAndTheOpponentGoneIsToldWhenItEnds) {
  LinkedNodes nodes({}, CallerLine::SecondPty);
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challengeAccepted());
  GaxRun& bob = nodes.second();
  bob.typeKeys(bob.local(), kSysopChatKey);
  ASSERT_TRUE(
      nodes.waitUntil([&] { return bob.caller().contains("Chat Mode Activated."); }, "the chat"));
  nodes.first().hangUpCaller();
  ASSERT_TRUE(nodes.first().waitForExit(kHangUpSeen).has_value());
  const long ticksBefore = cpuTicksOf(bob.pid());
  nodes.waitUntil([] { return false; }, "a second of chat", kChatWatched);
  EXPECT_LE(cpuTicksOf(bob.pid()) - ticksBefore, kQuietTicks) << "the chat spins on the news";
  EXPECT_FALSE(bob.caller().contains("ALICE has left the game."));
  bob.typeKeys(bob.local(), kSysopChatKey);
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return bob.caller().readRow(kLinkNoticeRow) == "ALICE has left the game." &&
               gameResultShown(bob.caller());
      },
      "the notice after the chat", kHangUpSeen));
}

TEST(LinkedGame, NodeKilledMidGameLeavesTheOtherPlayableAndIsNeverOffered) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challengeAccepted());
  // ALICE is to move; BOB's node dies without a word.
  nodes.second().sendSignal(SIGKILL);
  ASSERT_TRUE(nodes.waitUntil(
      [&] { return nodes.first().caller().readRow(kLinkNoticeRow) == "BOB has left the game."; },
      "the notice on the node left", kHangUpSeen));
  nodes.first().typeKeys(nodes.first().caller(), " ");
  ASSERT_TRUE(nodes.waitUntil([&] { return linkMenuShown(nodes.first().caller()); },
                              "the menu after the game"));
  // BOB's entry is still there, but nobody holds it any more.
  nodes.first().typeKeys(nodes.first().caller(), "p");
  ASSERT_TRUE(nodes.waitUntil(
      [&] { return nodes.first().caller().contains("Nobody is at the menu on another node"); },
      "nobody offered"));
  const std::string who = outputOf(nodes.directory(), std::string(GAX_BINARY) + " --who");
  EXPECT_EQ(who.find("BOB"), std::string::npos) << who;
}

// How a node can leave the door short of SIGKILL.
struct WayOut {
  const char* name;
  std::function<void(GaxRun&)> leave;
};

void PrintTo(const WayOut& way, std::ostream* out) {
  *out << way.name;
}

class EveryWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(EveryWayOut, TakesTheNodesEntryAndSocketAwayAtOnce) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  const std::filesystem::path links = nodes.directory() / "gaxlink";
  const std::string gone = std::to_string(nodes.second().pid());
  const std::string staying = std::to_string(nodes.first().pid());
  ASSERT_TRUE(std::filesystem::exists(links / (gone + ".who")));
  ASSERT_TRUE(std::filesystem::exists(links / (gone + ".sock")));
  GetParam().leave(nodes.second());
  ASSERT_TRUE(nodes.second().waitForExit().has_value());
  // Looked at directly: a look through the program would clear a stale entry itself.
  EXPECT_FALSE(std::filesystem::exists(links / (gone + ".who")));
  EXPECT_FALSE(std::filesystem::exists(links / (gone + ".sock")));
  EXPECT_TRUE(std::filesystem::exists(links / (staying + ".who")));
  EXPECT_TRUE(std::filesystem::exists(links / (staying + ".sock")));
}

INSTANTIATE_TEST_SUITE_P(
    LinkedGame, EveryWayOut,
    ::testing::Values(WayOut{"Quit", [](GaxRun& run) { run.typeKeys(run.caller(), "q"); }},
                      WayOut{"Sigterm", [](GaxRun& run) { run.sendSignal(SIGTERM); }},
                      WayOut{"Sighup", [](GaxRun& run) { run.sendSignal(SIGHUP); }},
                      WayOut{"Sigint", [](GaxRun& run) { run.sendSignal(SIGINT); }},
                      WayOut{"CallerHangsUp", [](GaxRun& run) { run.hangUpCaller(); }}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gax::e2e
