// Real gax nodes with -LINK in one door directory: what the sysop's chat holds back from
// the other node, challenges that cross or meet a caller who is busy, what `--who` says
// a caller does, and a P list on a board of twelve nodes.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "e2e/linked_nodes_support.h"

namespace gax::e2e {
namespace {

constexpr std::string_view kSysopChatKey = "\x1bOP";  // F1
constexpr std::string_view kChatActivated = "Chat Mode Activated.";
constexpr std::string_view kChatTerminated = "Chat Mode Terminated.";
// Long enough for a chat that something ends behind the sysop's back to have ended.
constexpr std::chrono::milliseconds kChatHeld{2000};
// Far less than the 30 s a challenger would wait for an answer that is not coming.
constexpr std::chrono::seconds kToldAtOnce{8};

void typeOnCaller(GaxRun& run, std::string_view keys) {
  run.typeKeys(run.caller(), keys);
}

::testing::AssertionResult chatOpened(LinkedNodes& nodes, GaxRun& run) {
  run.typeKeys(run.local(), kSysopChatKey);
  return nodes.waitUntil([&] { return run.caller().contains(kChatActivated); }, "the chat");
}

// What `--who` says the caller of that name does ("at menu", "answering" ...).
std::string doingOf(const std::string& who, std::string_view name) {
  constexpr std::size_t kNameAt = 6;
  constexpr std::size_t kDoingAt = 48;
  constexpr std::size_t kDoingWidth = 9;
  std::size_t line = 0;
  while (line < who.size()) {
    const std::size_t end = who.find('\n', line);
    const std::string row = who.substr(line, end - line);
    if (row.size() > kDoingAt && row.compare(kNameAt, name.size(), name) == 0 &&
        row[kNameAt + name.size()] == ' ') {
      const std::string doing = row.substr(kDoingAt, kDoingWidth);
      return doing.substr(0, doing.find_last_not_of(' ') + 1);
    }
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return "(not listed)";
}

// Nothing for `how long`, with the output of every node taken meanwhile.
void letTimePass(LinkedNodes& nodes, std::chrono::milliseconds howLong) {
  nodes.waitUntil([] { return false; }, "time to pass", howLong);
}

// ALICE moves while the sysop chats with BOB, and BOB's caller types in the chat what
// would quit the game at a move prompt: the chat stays open until the sysop's F1, the
// move is shown after it, and the game goes on with BOB to move.
TEST(LinkedChallenge, ChatOnTheWaitingNodeHoldsTheOtherCallersMoveUntilF1) {
  LinkedNodes nodes({}, CallerLine::SecondPty);
  ASSERT_TRUE(nodes.start());
  ASSERT_TRUE(nodes.challengeAccepted());
  GaxRun& alice = nodes.first();
  GaxRun& bob = nodes.second();
  ASSERT_TRUE(chatOpened(nodes, bob));

  OracleGame oracle;
  std::mt19937 random(3);
  const game::Move move = oracle.randomMove(random);
  typeOnCaller(alice, moveKeys(move));
  oracle.play(move);
  ASSERT_TRUE(nodes.waitUntil([&] { return oracle.shownOn(alice.caller()); }, "ALICE's move"));
  letTimePass(nodes, kChatHeld);
  EXPECT_FALSE(oracle.shownOn(bob.caller())) << "the move ended the chat";
  EXPECT_EQ(occurrences(bob.callerBytes(), kChatTerminated), 0);

  typeOnCaller(bob, "quick question\r");
  ASSERT_TRUE(
      nodes.waitUntil([&] { return bob.callerBytes().find("quick question") != std::string::npos; },
                      "the chat's line"));
  bob.typeKeys(bob.local(), kSysopChatKey);
  ASSERT_TRUE(nodes.waitUntil(
      [&] { return oracle.shownOn(bob.caller()) && movePromptShown(bob.caller(), kFromPromptRow); },
      "the move and BOB's prompt after the chat"));
  EXPECT_EQ(occurrences(bob.callerBytes(), kChatTerminated), 1);
  EXPECT_EQ(bob.callerBytes().find("quit the game"), std::string::npos);
  EXPECT_TRUE(waitingShown(alice.caller(), LinkedNodes::kSecondName));
}

// A challenge that comes while the sysop chats with the caller at the menu is neither
// shown in the chat nor answered by a "y" typed there; it is asked after the chat.
TEST(LinkedChallenge, ChallengeDuringAChatAtTheMenuIsAskedOnlyAfterIt) {
  LinkedNodes nodes({}, CallerLine::SecondPty);
  ASSERT_TRUE(nodes.start());
  GaxRun& alice = nodes.first();
  GaxRun& bob = nodes.second();
  ASSERT_TRUE(chatOpened(nodes, bob));
  typeOnCaller(alice, "p");
  ASSERT_TRUE(
      nodes.waitUntil([&] { return alice.caller().contains("1. BOB (node 2)"); }, "BOB offered"));
  typeOnCaller(alice, "1");
  ASSERT_TRUE(nodes.waitUntil([&] { return alice.caller().contains("Waiting for BOB to answer"); },
                              "ALICE waiting"));
  typeOnCaller(bob, "y\r");
  letTimePass(nodes, kChatHeld);
  EXPECT_EQ(bob.callerBytes().find("challenges you"), std::string::npos);
  EXPECT_FALSE(movePromptShown(alice.caller(), kFromPromptRow)) << "the chat's y accepted";

  bob.typeKeys(bob.local(), kSysopChatKey);
  ASSERT_TRUE(nodes.waitUntil([&] { return bob.caller().contains("Play ALICE now (Y/N)?"); },
                              "the question after the chat"));
  EXPECT_LT(bob.callerBytes().find(kChatTerminated), bob.callerBytes().find("challenges you"));
  typeOnCaller(bob, "n");
  EXPECT_TRUE(
      nodes.waitUntil([&] { return alice.caller().contains("BOB declined."); }, "the refusal"));
}

// Two callers who pick each other at once get one game, the lower node's challenge
// standing, long before either answer time is over.
TEST(LinkedChallenge, CrossingChallengesMakeOneGame) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  GaxRun& alice = nodes.first();
  GaxRun& bob = nodes.second();
  typeOnCaller(alice, "p");
  typeOnCaller(bob, "p");
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return alice.caller().contains("1. BOB (node 2)") &&
               bob.caller().contains("1. ALICE (node 1)");
      },
      "both lists"));
  typeOnCaller(bob, "1");
  typeOnCaller(alice, "1");
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return movePromptShown(alice.caller(), kFromPromptRow) &&
               waitingShown(bob.caller(), LinkedNodes::kFirstName);
      },
      "one game, ALICE to move", kToldAtOnce));
  EXPECT_EQ(bob.callerBytes().find("challenges you"), std::string::npos);
}

// BOB and CAROL both pick ALICE. While ALICE answers BOB, `--who` says so; CAROL, whose
// list was drawn before, is told at once that ALICE is busy, and ALICE plays BOB.
TEST(LinkedChallenge, SecondChallengerOfACallerIsToldAtOnceThatTheyAreBusy) {
  LinkedNodes nodes({}, CallerLine::Stdio, 3);
  ASSERT_TRUE(nodes.start());
  GaxRun& alice = nodes.first();
  GaxRun& bob = nodes.second();
  GaxRun& carol = nodes.node(3);
  typeOnCaller(carol, "p");
  ASSERT_TRUE(nodes.waitUntil([&] { return carol.caller().contains("1. ALICE (node 1)"); },
                              "ALICE offered to CAROL"));
  typeOnCaller(bob, "p");
  ASSERT_TRUE(nodes.waitUntil([&] { return bob.caller().contains("1. ALICE (node 1)"); },
                              "ALICE offered to BOB"));
  typeOnCaller(bob, "1");
  ASSERT_TRUE(nodes.waitUntil([&] { return alice.caller().contains("Play BOB now (Y/N)?"); },
                              "BOB's challenge"));
  const std::string who = nodes.who();
  EXPECT_EQ(doingOf(who, "ALICE"), "answering") << who;
  EXPECT_EQ(doingOf(who, "BOB"), "waiting") << who;
  EXPECT_EQ(doingOf(who, "CALLER3"), "at menu") << who;

  typeOnCaller(carol, "1");
  ASSERT_TRUE(nodes.waitUntil([&] { return carol.caller().contains("ALICE is busy just now."); },
                              "CAROL told", kToldAtOnce));
  typeOnCaller(alice, "y");
  ASSERT_TRUE(nodes.waitUntil(
      [&] {
        return movePromptShown(bob.caller(), kFromPromptRow) &&
               waitingShown(alice.caller(), LinkedNodes::kSecondName);
      },
      "ALICE's game with BOB"));
  EXPECT_EQ(alice.callerBytes().find("CALLER3"), std::string::npos);
}

// A caller who reads the scoreboard is not offered, and `--who` says they are reading.
TEST(LinkedChallenge, CallerWhoIsReadingIsNotOffered) {
  LinkedNodes nodes;
  ASSERT_TRUE(nodes.start());
  typeOnCaller(nodes.second(), "v");
  ASSERT_TRUE(nodes.waitUntil([&] { return nodes.second().caller().contains("<Press Any KEY>"); },
                              "BOB's scoreboard"));
  EXPECT_EQ(doingOf(nodes.who(), "BOB"), "reading") << nodes.who();
  typeOnCaller(nodes.first(), "p");
  EXPECT_TRUE(nodes.waitUntil(
      [&] {
        return nodes.first().caller().contains("Nobody is at the menu on another node just now.");
      },
      "nobody offered"));
}

// Eleven callers are offered on a board of twelve nodes, and the last is picked by its
// number typed in full.
TEST(LinkedChallenge, PListOfTwelveNodesReachesTheTwelfth) {
  constexpr std::size_t kNodes = 12;
  LinkedNodes nodes({}, CallerLine::Stdio, kNodes);
  ASSERT_TRUE(nodes.start());
  GaxRun& alice = nodes.first();
  typeOnCaller(alice, "p");
  ASSERT_TRUE(nodes.waitUntil([&] { return alice.caller().contains("11. CALLER12 (node 12)"); },
                              "the twelfth offered"));
  EXPECT_TRUE(
      alice.caller().contains("Challenge which one (1-11, then Enter; any other key: none)?"));
  typeOnCaller(alice, "11\r");
  EXPECT_TRUE(
      nodes.waitUntil([&] { return nodes.node(kNodes).caller().contains("Play ALICE now (Y/N)?"); },
                      "the twelfth challenged"));
}

}  // namespace
}  // namespace gax::e2e
