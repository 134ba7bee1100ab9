// One node's part of a game between two callers, with the other node played by the
// test over a fake link: the turn order, the waiting screen, and every way the other
// side can leave or break the game.

#include "game/linked_game.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "doubles/fake_link.h"
#include "doubles/peer_board.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "game/rules.h"
#include "link/lobby.h"

namespace gax::game {
namespace {

using testing::FakeLinkChannel;
using testing::FakeLinkNetwork;
using testing::FakeLiveEntries;
using testing::SilentNotices;
using testing::TestDoor;

constexpr std::uint64_t kGame = FakeLinkNetwork::kGameId;
const std::string kGameText = "00000000000000ab";

int occurrences(const std::string& text, std::string_view part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// This node is ALICE's (side 1), linked to BOB's; the test keeps BOB's board beside it.
class LinkedGameTest : public ::testing::Test {
 public:
  LinkedGameTest() : lobby(network, entries, "gaxlink", bounds()) {
    test.remote();
    // A game the link breaks is logged: in a directory of the test's own, not where the
    // tests run.
    test.door.homeDirectory = home.path();
    test.door.session.userName = "ALICE";
    std::string ignored;
    lobby.open(&ignored);
    peer = &network.answerAt(link::socketPath("gaxlink", "200"));
    peer->onSend([this](const std::string& sent) { bobReceived.push_back(sent); });
    lobby.introduce(1, "ALICE");
    const link::PresenceEntry bob{"200", 2, "BOB", link::PresenceState::Menu, 0};
    EXPECT_TRUE(lobby.challenge(bob, 1, "ALICE"));
    setUpBoard(peerBoard);
  }

  static link::LinkBounds bounds() {
    link::LinkBounds chosen;
    chosen.turn = std::chrono::seconds(2);
    return chosen;
  }

  LinkedGameOutcome play(Side ownSide = kCaller) {
    try {
      return playLinkedGame(test.door, lobby, {ownSide, "BOB"});
    } catch (const testing::ProgramExit&) {
      ended = true;
      return {};
    }
  }

  // BOB's side of a move: applied to BOB's board, and the message BOB's node sends.
  std::string bobMoves(Move move, Side mover, int sequence) {
    return testing::peerMoveMessage(peerBoard, move, mover, sequence, kGame);
  }

  // ALICE's moves as BOB's node receives them, applied to BOB's board.
  void takeAliceMoves() {
    peer->onSend([this](const std::string& sent) {
      bobReceived.push_back(sent);
      const link::CheckedMessage got = link::checkMessage(sent, kGame);
      if (got.fault != link::MessageFault::None || got.message.kind != link::MessageKind::Move) {
        return;
      }
      SilentNotices notices;
      applyMove(peerBoard, got.message.move, kCaller, notices);
      aliceDigests.push_back(got.message.boardDigest ==
                             boardDigest(peerBoard.board, got.message.sequence));
      if (afterAliceMove) afterAliceMove();
    });
  }

  std::string callerSaw() const { return test.uart.sent(); }

  testing::TempDirectory home;
  TestDoor test;
  FakeLinkNetwork network;
  FakeLiveEntries entries;
  link::Lobby lobby;
  // BOB's end of the link; the lobby owns it, and it goes when the game hangs up.
  FakeLinkChannel* peer = nullptr;
  std::vector<std::string> bobReceived;
  GameState peerBoard;
  std::vector<bool> aliceDigests;
  std::function<void()> afterAliceMove;
  bool ended = false;
};

TEST_F(LinkedGameTest, EachCallerIsPromptedOnlyOnTheirTurnAndWaitsOnTheOther) {
  takeAliceMoves();
  afterAliceMove = [this] {
    peer->queue(bobMoves({7, 1, 6, 2}, kOpponent, 2));  // G1 to F2
    test.uart.pushInput("q");  // ALICE, seeing BOB's move, quits at her next prompt
  };
  test.uart.pushInput("A1B2");
  const LinkedGameOutcome outcome = play();

  ASSERT_FALSE(ended);
  EXPECT_EQ(outcome.end, LinkedEnd::Finished);
  EXPECT_EQ(outcome.finalCount, 3);
  EXPECT_TRUE(outcome.worthRecording());
  // ALICE's move reached BOB's node with the digest of the board both now hold.
  ASSERT_EQ(aliceDigests, std::vector<bool>{true});
  ASSERT_EQ(bobReceived.size(), 3u);  // the challenge, the move, the quit
  EXPECT_EQ(bobReceived[0], "GAX1 CHALLENGE " + kGameText + " 1 ALICE");
  EXPECT_TRUE(bobReceived[1].starts_with("GAX1 MOVE " + kGameText + " 1 A1B2 ")) << bobReceived[1];
  EXPECT_EQ(bobReceived[2], "GAX1 QUIT " + kGameText);

  const std::string seen = callerSaw();
  const auto firstPrompt = seen.find("ALICE\x1b[37m- Your Move? [60] (FROM):");
  const auto waiting = seen.find("Waiting for BOB...");
  const auto bobMove = seen.find("BOB Moves G1 F2");
  const auto secondPrompt = seen.find("- Your Move? [60] (FROM):", bobMove);
  ASSERT_NE(firstPrompt, std::string::npos) << seen;
  ASSERT_NE(waiting, std::string::npos) << seen;
  ASSERT_NE(bobMove, std::string::npos) << seen;
  EXPECT_LT(firstPrompt, waiting);
  EXPECT_LT(waiting, bobMove);
  EXPECT_NE(secondPrompt, std::string::npos);
  EXPECT_EQ(occurrences(seen, "Waiting for BOB..."), 1);
  // Both names on the score lines, ALICE's O and BOB's X.
  EXPECT_NE(seen.find("Score  \x1b[33mALICE           "), std::string::npos) << seen;
  EXPECT_NE(seen.find("       \x1b[33mBOB             "), std::string::npos) << seen;
  EXPECT_NE(seen.find("You quit the game."), std::string::npos);
  EXPECT_NE(seen.find("BOB WINS! ..."), std::string::npos);
  EXPECT_FALSE(lobby.linked());
}

TEST_F(LinkedGameTest, SideTwoWaitsFirstAndWinsATie) {
  peer->queue(bobMoves({1, 1, 2, 2}, kCaller, 1));  // BOB, side 1 here, moves A1 to B2
  peer->onSend([this](const std::string&) { peer->queue("GAX1 QUIT " + kGameText); });
  test.uart.pushInput("G1F2");
  const LinkedGameOutcome outcome = play(kOpponent);
  EXPECT_EQ(outcome.end, LinkedEnd::Finished);
  // A copy each and nothing converted: 3 to 3, a tie, which side 2 wins.
  EXPECT_EQ(outcome.finalCount, 3);
  const std::string seen = callerSaw();
  EXPECT_LT(seen.find("Waiting for BOB..."), seen.find("BOB Moves A1 B2"));
  EXPECT_NE(seen.find("BOB quit the game."), std::string::npos) << seen;
  EXPECT_NE(seen.find("Great Game! You Won! ..."), std::string::npos) << seen;
}

struct LeavingCase {
  const char* what;
  std::function<void(LinkedGameTest&)> bobDoes;  // once ALICE's first move is in
  LinkedEnd end;
  const char* notice;
};

class OtherSideLeaves : public LinkedGameTest, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(OtherSideLeaves, EndsTheGameWithItsNotice) {
  takeAliceMoves();
  afterAliceMove = [this] { GetParam().bobDoes(*this); };
  test.uart.pushInput("A1B2");
  const LinkedGameOutcome outcome = play();
  ASSERT_FALSE(ended);
  EXPECT_EQ(outcome.end, GetParam().end);
  EXPECT_EQ(outcome.worthRecording(), GetParam().end != LinkedEnd::LinkFault);
  const std::string seen = callerSaw();
  EXPECT_NE(seen.find("\x1b[20;1H" + test.door.strings.ansiNormal + test.door.strings.ansiBold +
                      GetParam().notice),
            std::string::npos)
      << seen;
  // The result from the counts as they stand follows on the row below, and the link is
  // hung up.
  const std::string resultRow =
      "\x1b[21;1H" + test.door.strings.ansiNormal + test.door.strings.ansiBold;
  const auto result = seen.find(resultRow, seen.find(GetParam().notice));
  ASSERT_NE(result, std::string::npos);
  const std::string message = seen.substr(result + resultRow.size());
  EXPECT_TRUE(message.starts_with("Great Game! You Won! ...") ||
              message.starts_with("BOB WINS! ..."))
      << message;
  EXPECT_FALSE(lobby.linked());
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, OtherSideLeaves,
    ::testing::Values(
        LeavingCase{"hangs up", [](LinkedGameTest& t) { t.peer->hangUp(); },
                    LinkedEnd::OpponentLeft, "BOB has left the game."},
        LeavingCase{"quits", [](LinkedGameTest& t) { t.peer->queue("GAX1 QUIT " + kGameText); },
                    LinkedEnd::Finished, "BOB quit the game."},
        LeavingCase{"stops answering", [](LinkedGameTest&) {}, LinkedEnd::OpponentLeft,
                    "BOB is not answering."},
        LeavingCase{"sends garbage", [](LinkedGameTest& t) { t.peer->queue("\x1b[2J hello"); },
                    LinkedEnd::LinkFault, "The link to BOB failed."},
        LeavingCase{"sends too much",
                    [](LinkedGameTest& t) { t.peer->queue(std::string(4096, 'x')); },
                    LinkedEnd::LinkFault, "The link to BOB failed."},
        LeavingCase{"moves a piece that is not its own",
                    [](LinkedGameTest& t) {
                      t.peer->queue(t.bobMoves({7, 7, 6, 6}, kOpponent, 2));  // G7 is ALICE's
                    },
                    LinkedEnd::LinkFault, "The link to BOB failed."},
        LeavingCase{"moves again on this callers turn",
                    [](LinkedGameTest& t) {
                      t.peer->queue(t.bobMoves({7, 1, 6, 2}, kOpponent, 2));
                      t.peer->queue(t.bobMoves({6, 2, 5, 3}, kOpponent, 3));
                    },
                    LinkedEnd::LinkFault, "The link to BOB failed."},
        LeavingCase{"moves out of order",
                    [](LinkedGameTest& t) {
                      t.peer->queue(t.bobMoves({7, 1, 6, 2}, kOpponent, 5));
                    },
                    LinkedEnd::LinkFault, "The link to BOB failed."},
        LeavingCase{"holds another board",
                    [](LinkedGameTest& t) {
                      t.peerBoard.board[4][4] = kOpponent;  // a piece ALICE's board lacks
                      t.peer->queue(t.bobMoves({7, 1, 6, 2}, kOpponent, 2));
                    },
                    LinkedEnd::LinkFault, "The two boards differ: the game is stopped."},
        LeavingCase{"sends another game's move",
                    [](LinkedGameTest& t) {
                      t.peer->queue("GAX1 MOVE 00000000000000ac 2 G1F2 0000000000000000");
                    },
                    LinkedEnd::LinkFault, "The link to BOB failed."}),
    [](const ::testing::TestParamInfo<LeavingCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST_F(LinkedGameTest, OtherSideLeavingWhileThisCallerThinksEndsTheGameAtOnce) {
  peer->hangUp();  // before ALICE has typed anything
  const LinkedGameOutcome outcome = play();
  ASSERT_FALSE(ended);
  EXPECT_EQ(outcome.end, LinkedEnd::OpponentLeft);
  EXPECT_EQ(outcome.finalCount, 2);
  EXPECT_NE(callerSaw().find("BOB has left the game."), std::string::npos);
}

TEST_F(LinkedGameTest, CallerWhoGoesOfflineWhileWaitingEndsTheSession) {
  takeAliceMoves();
  afterAliceMove = [this] { test.uart.dropCarrier(); };
  test.uart.pushInput("A1B2");
  play();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(test.uart.dtr());
}

}  // namespace
}  // namespace gax::game
