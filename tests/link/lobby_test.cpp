// The lobby while it holds a link: challenges of other nodes that come meanwhile are
// answered at once, and one from the node this node challenged is settled by a rule that
// both nodes reach alike.

#include "link/lobby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/fake_link.h"

namespace gax::link {
namespace {

using testing::FakeLinkChannel;
using testing::FakeLinkNetwork;
using testing::FakeLiveEntries;

constexpr std::string_view kOtherGame = "00000000000000cd";

std::string challengeFrom(std::int16_t node, const std::string& name) {
  return "GAX1 CHALLENGE " + std::string(kOtherGame) + " " + std::to_string(node) + " " + name;
}

// This node's caller has challenged BOB (node 2) and waits for the answer.
class WaitingLobby : public ::testing::Test {
 protected:
  void challengeBob(std::int16_t ownNode, const std::string& ownName) {
    std::string ignored;
    ASSERT_TRUE(lobby.open(&ignored));
    lobby.introduce(ownNode, ownName);
    bob = &network.answerAt(socketPath("gaxlink", "200"));
    const PresenceEntry entry{"200", 2, "BOB", PresenceState::Menu, 0};
    ASSERT_TRUE(lobby.challenge(entry, ownNode, ownName));
  }

  FakeLinkNetwork network;
  FakeLiveEntries entries;
  Lobby lobby{network, entries, "gaxlink", {}};
  FakeLinkChannel* bob = nullptr;
};

struct CrossingCase {
  const char* what;
  std::int16_t ownNode;
  const char* ownName;
  bool takesBobsChallenge;
};

class CrossingChallenge : public WaitingLobby,
                          public ::testing::WithParamInterface<CrossingCase> {};

// BOB's own challenge to this node comes while this node waits for BOB's answer: the
// higher node (on one number, the later name) takes it as its news; the other holds it
// unanswered, so that BOB's node sees this node's challenge and takes it in turn.
TEST_P(CrossingChallenge, HigherNodeTakesTheOthersChallengeAndTheLowerHoldsIt) {
  challengeBob(GetParam().ownNode, GetParam().ownName);
  FakeLinkChannel& crossing = network.listener()->connectWith(challengeFrom(2, "BOB"));
  const bool news = lobby.hasNews();
  EXPECT_TRUE(crossing.sent().empty()) << "the crossing challenge was answered";
  ASSERT_EQ(news, GetParam().takesBobsChallenge);
  if (!news) {
    // BOB's node took this one's challenge: its answer settles the game here.
    bob->queue("GAX1 ANSWER 00000000000000ab YES");
    ASSERT_TRUE(lobby.hasNews());
    const LinkNews answer = lobby.takeNews();
    EXPECT_EQ(answer.kind, LinkNews::Kind::Message);
    EXPECT_EQ(answer.message.answer, AnswerKind::Accepted);
    return;
  }
  const LinkNews taken = lobby.takeNews();
  EXPECT_EQ(taken.kind, LinkNews::Kind::Challenge);
  EXPECT_EQ(taken.message.name, "BOB");
  // The answer goes on BOB's challenge, in BOB's game.
  LinkMessage yes;
  yes.kind = MessageKind::Answer;
  yes.answer = AnswerKind::Accepted;
  ASSERT_TRUE(lobby.send(yes));
  ASSERT_EQ(crossing.sent().size(), 1u);
  EXPECT_EQ(crossing.sent()[0], "GAX1 ANSWER " + std::string(kOtherGame) + " YES");
}

INSTANTIATE_TEST_SUITE_P(Table, CrossingChallenge,
                         ::testing::Values(CrossingCase{"LowerNode", 1, "ALICE", false},
                                           CrossingCase{"HigherNode", 3, "ALICE", true},
                                           CrossingCase{"SameNodeEarlierName", 2, "ALICE", false},
                                           CrossingCase{"SameNodeLaterName", 2, "CAROL", true}),
                         [](const ::testing::TestParamInfo<CrossingCase>& info) {
                           return std::string(info.param.what);
                         });

// Anyone else who challenges a node that waits for an answer, or plays, is answered BUSY
// at once in their own game, and the link goes on.
TEST_F(WaitingLobby, OtherChallengersAreToldBusyAtOnceAndTheLinkGoesOn) {
  challengeBob(1, "ALICE");
  // What each challenger hears; their ends go when the lobby lets them go.
  std::vector<std::string> carolHeard;
  std::vector<std::string> bobbyHeard;
  network.listener()->connectWith(challengeFrom(3, "CAROL")).onSend([&](const std::string& m) {
    carolHeard.push_back(m);
  });
  network.listener()->connectWith(challengeFrom(2, "BOBBY")).onSend([&](const std::string& m) {
    bobbyHeard.push_back(m);
  });
  EXPECT_FALSE(lobby.hasNews());
  const std::string busy = "GAX1 ANSWER " + std::string(kOtherGame) + " BUSY";
  EXPECT_EQ(carolHeard, std::vector<std::string>{busy});
  EXPECT_EQ(bobbyHeard, std::vector<std::string>{busy}) << "another caller of node 2 is not BOB";
  bob->queue("GAX1 ANSWER 00000000000000ab NO");
  ASSERT_TRUE(lobby.hasNews());
  EXPECT_EQ(lobby.takeNews().message.answer, AnswerKind::Declined);
}

}  // namespace
}  // namespace gax::link
