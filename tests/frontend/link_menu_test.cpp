// The challenged caller's side of a game with a caller on another node, over a fake
// link: the answer yes, the game, and its recording on this node as any other game.
#include "frontend/link_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doubles/fake_link.h"
#include "doubles/file_contents.h"
#include "doubles/peer_board.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "league/journal.h"
#include "league/league_files.h"
#include "link/lobby.h"
#include "scores/score_store.h"

namespace gax {
namespace {

using testing::FakeLinkChannel;
using testing::FakeLinkNetwork;

// Two spellings of one game id are in use: this one goes to checkMessage and peerMoveMessage, and
// the text below goes into the hand-written CHALLENGE and QUIT lines. Both must name the same
// game.
constexpr std::uint64_t kGame = FakeLinkNetwork::kGameId;
const std::string kGameText = "00000000000000ab";
constexpr std::int16_t kBobsNumber = 2;
// ALICE jumps A1 to C3 (two pieces left), BOB copies G1 to F2 (three), ALICE quits.
constexpr game::Move kAliceJump{1, 1, 3, 3};
// The jump moves a piece and the copy adds one, so the game ends 2 to 3 and BOB wins it when ALICE
// quits.
constexpr std::int16_t kAliceCount = 2;
constexpr std::int16_t kBobCount = 3;

const testing::TestLeague kLeague({"HUB", "NODE1"});

// This node is BOB's; ALICE's node, played by the test, challenges it.
class AnsweredChallenge : public ::testing::TestWithParam<bool> {
 protected:
  // The league board, when there is one, is in the home directory before any game starts. The
  // lobby is opened before the test asks the network for its listener, and BOB is introduced under
  // the same name and number as the door's session.
  AnsweredChallenge() : lobby(network, entries, "gaxlink", {}) {
    t.remote();
    t.door.homeDirectory = home.path();
    t.door.session.userName = "BOB";
    t.door.session.userNumber = kBobsNumber;
    if (withLeague()) kLeague.installBoard("HUB", home.path());
    std::string ignored;
    lobby.open(&ignored);
    lobby.introduce(kBobsNumber, "BOB");
    game::setUpBoard(aliceBoard);
  }

  bool withLeague() const { return GetParam(); }

  // ALICE's node: moves first once BOB accepts, and quits once BOB's move is in.
  void playAlice(FakeLinkChannel& alice) {
    // The callback runs for each message BOB's node sends, so ALICE reacts to the game and follows
    // no timetable: an Answer brings her move, a Move brings her QUIT. Each kind is noted first,
    // which lets the test check the whole exchange. The move is queued whatever the answer says;
    // accepted keeps what it was.
    alice.onSend([this, &alice](const std::string& sent) {
      const link::CheckedMessage got = link::checkMessage(sent, kGame);
      aliceReceived.push_back(got.message.kind);
      if (got.message.kind == link::MessageKind::Answer) {
        accepted = got.message.answer == link::AnswerKind::Accepted;
        alice.queue(testing::peerMoveMessage(aliceBoard, kAliceJump, game::kCaller, 1, kGame));
      } else if (got.message.kind == link::MessageKind::Move) {
        alice.queue("GAX1 QUIT " + kGameText);
      }
    });
  }

  testing::TempDirectory home;
  testing::TestDoor t;
  // Members are built in the order they are declared, so the network and the entries must stand
  // before the lobby, whose constructor takes them both.
  FakeLinkNetwork network;
  testing::FakeLiveEntries entries;
  link::Lobby lobby;
  game::GameState aliceBoard;
  std::vector<link::MessageKind> aliceReceived;
  bool accepted = false;
};

// All of BOB's keys are queued before answerChallenge is called: y for the challenge, G1F2 for his
// only move, a space for the pause. ALICE's part runs from inside his sends.
TEST_P(AnsweredChallenge, YesPlaysTheGameAndRecordsItOnThisNode) {
  FakeLinkChannel& alice =
      network.listener()->connectWith("GAX1 CHALLENGE " + kGameText + " 1 ALICE");
  playAlice(alice);
  ASSERT_TRUE(lobby.hasNews());
  t.uart.pushInput("y");
  t.uart.pushInput("G1F2");
  t.uart.pushInput(" ");  // the key after the game's result

  EXPECT_TRUE(frontend::answerChallenge(t.door, lobby));

  EXPECT_TRUE(accepted);
  // The list is compared whole: after ALICE's QUIT, BOB's node sends her nothing more.
  EXPECT_EQ(aliceReceived,
            (std::vector<link::MessageKind>{link::MessageKind::Answer, link::MessageKind::Move}));
  const std::string seen = t.uart.sent();
  EXPECT_NE(seen.find("ALICE (node 1) challenges you to a game of GAX!"), std::string::npos);
  EXPECT_NE(seen.find("ALICE Moves A1 C3"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Great Game! You Won! ..."), std::string::npos) << seen;
  EXPECT_FALSE(lobby.linked());

  const std::vector<scores::ScoreRecord> records =
      scores::readScoreRecords(home.path() / scores::kScoreFileName);
  // Only BOB gets a record here, though two callers played; his count of 3 is stored as the high
  // score of one game.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].handle, scores::makeHandle("BOB"));
  EXPECT_EQ(records[0].highScore, kBobCount);
  EXPECT_EQ(records[0].gamesPlayed, 1);

  const league::JournalContent journal =
      league::readJournalText(testing::fileContents(home.path() / league::kJournalFileName));
  // Without a league board the score file is still written, but the journal must hold no entry,
  // and the checks on an entry below do not apply.
  if (!withLeague()) {
    EXPECT_TRUE(journal.entries.empty());
    return;
  }
  ASSERT_EQ(journal.entries.size(), 1u);
  const league::LeagueEntry& entry = journal.entries[0].entry;
  EXPECT_EQ(entry.callerName, "BOB");
  EXPECT_EQ(entry.callerCount, kBobCount);
  EXPECT_EQ(entry.opponentCount, kAliceCount);
  EXPECT_EQ(entry.outcome, league::Outcome::Win);
  EXPECT_EQ(entry.opponent, league::OpponentKind::Caller);
}

INSTANTIATE_TEST_SUITE_P(LinkMenu, AnsweredChallenge, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithLeague" : "ScoreFileOnly");
                         });

// Twelve callers at the menu on other nodes: the P list offers them all, and the number
// is typed in full and ended by Enter; anything else picks nobody.
struct NumberCase {
  const char* keys;
  int picked;  // 1 to 12, or 0 for nobody
};

// ALICE is number 1, so the caller at list position n has number n + 1: position 12 is CALLER13 on
// node 13, with owner "212".
class TwelveOffered : public ::testing::TestWithParam<NumberCase> {
 protected:
  static constexpr int kOthers = 12;
  TwelveOffered() : lobby(network, entries, "gaxlink", {}) {
    t.remote();
    t.door.homeDirectory = home.path();
    std::string ignored;
    lobby.open(&ignored);
    lobby.introduce(1, "ALICE");
    for (int other = 1; other <= kOthers; ++other) {
      const link::PresenceEntry entry{ownerOf(other), static_cast<std::int16_t>(other + 1),
                                      "CALLER" + std::to_string(other + 1),
                                      link::PresenceState::Menu, 0};
      entries.add(entry.owner, link::encodeEntry(entry));
    }
  }
  static std::string ownerOf(int other) { return std::to_string(200 + other); }

  testing::TempDirectory home;
  testing::TestDoor t;
  FakeLinkNetwork network;
  testing::FakeLiveEntries entries;
  link::Lobby lobby;
};

// The whole list of connections is compared, so for "12" and Enter a connection made already at
// the 1 would fail the test. Where nobody is picked, the list must be empty.
TEST_P(TwelveOffered, NumberTypedInFullPicksOneOrNobody) {
  t.uart.pushInput(GetParam().keys);
  frontend::challengeCaller(t.door, lobby);
  const std::string seen = t.uart.sent();
  EXPECT_NE(seen.find("  12. CALLER13 (node 13)"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Challenge which one (1-12, then Enter; any other key: none)? "),
            std::string::npos);
  std::vector<std::filesystem::path> expected;
  if (GetParam().picked > 0) {
    expected.push_back(link::socketPath("gaxlink", ownerOf(GetParam().picked)));
  }
  EXPECT_EQ(network.connected(), expected) << GetParam().keys;
}

// The backspace in the third case takes back the 1, which leaves 2. The numbers 0, 13 and 123 lie
// outside 1 to 12, and Enter alone gives no number, so these pick nobody.
INSTANTIATE_TEST_SUITE_P(LinkMenu, TwelveOffered,
                         ::testing::Values(NumberCase{"1\r", 1}, NumberCase{"12\r", 12},
                                           NumberCase{"1\b2\r", 2}, NumberCase{"0\r", 0},
                                           NumberCase{"13\r", 0}, NumberCase{"\r", 0},
                                           NumberCase{"x", 0}, NumberCase{"123\r", 0}));

}  // namespace
}  // namespace gax
