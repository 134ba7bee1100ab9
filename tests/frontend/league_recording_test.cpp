// Recording a game on a board that keeps a league: the journal line, signed, under the
// score file's lock, and the crash rule between the journal and the score record.
#include "frontend/league_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/score_file.h"
#include "league/journal.h"
#include "league/league_files.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using frontend::ScoreRecord;

const testing::TestLeague kLeague({"HUB", "NODE1"});

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LeagueRecordingTest : public ::testing::Test {
 protected:
  LeagueRecordingTest() {
    t.door.homeDirectory = home.path();
    kLeague.installBoard("HUB", home.path());
  }

  void play(const std::string& name, std::int16_t userNumber, std::int16_t caller,
            std::int16_t opponent) {
    t.door.session.userName = name;
    t.door.session.userNumber = userNumber;
    t.keyboard.pushText(" ");
    frontend::recordResult(t.door, {caller, opponent, game::OpponentKind::Computer});
  }

  std::string journal() const { return readFile(home.path() / league::kJournalFileName); }
  void writeJournal(const std::string& text) const {
    std::ofstream(home.path() / league::kJournalFileName, std::ios::binary) << text;
  }
  std::vector<ScoreRecord> scores() const {
    return frontend::readScoreRecords(home.path() / frontend::kScoreFileName);
  }
  std::string log() const { return readFile(home.path() / "bbs.log"); }

  // The journal's "played" lines, in order.
  std::vector<league::PlayedGame> played() const {
    std::vector<league::PlayedGame> games;
    std::string text = journal();
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      if (auto game = league::parsePlayedLine(text.substr(at, end - at))) games.push_back(*game);
      at = end + 1;
    }
    return games;
  }

  // A journal line as an earlier recording wrote it.
  std::string playedLine(std::uint64_t sequence, const std::string& name, std::int16_t user,
                         int caller, int opponent) const {
    league::PlayedGame game{user, false, kLeague.entry("HUB", sequence, name, caller, opponent)};
    return league::formatPlayedLine(game);
  }

  testing::TempDirectory home;
  testing::TestDoor t;
};

TEST_F(LeagueRecordingTest, EveryGameIsJournaledSignedThenMarkedRecorded) {
  play("Alice", 5, 30, 19);
  play("Bob", 6, 10, 39);
  const std::vector<league::PlayedGame> games = played();
  ASSERT_EQ(games.size(), 2u);
  const league::LeagueEntry& first = games[0].entry.entry;
  EXPECT_EQ(first.league, "TESTLEAGUE");
  EXPECT_EQ(first.board, "HUB");
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.callerName, "Alice");
  EXPECT_EQ(first.callerCount, 30);
  EXPECT_EQ(first.opponentCount, 19);
  EXPECT_EQ(first.outcome, league::Outcome::Win);
  EXPECT_EQ(first.time, t.clock.secondsSinceEpoch());
  EXPECT_TRUE(league::hasValidSignature(first, kLeague.key("HUB").publicKey()));
  EXPECT_EQ(games[1].entry.entry.sequence, 2u);
  EXPECT_EQ(games[1].entry.entry.outcome, league::Outcome::Loss);
  EXPECT_EQ(journal(), std::string(league::kJournalHeader) + "\n" +
                           league::formatPlayedLine(games[0]) + "\ndone 1\n" +
                           league::formatPlayedLine(games[1]) + "\ndone 2\n");
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{{30, 5, 1, frontend::makeHandle("Alice")},
                                                {10, 6, 1, frontend::makeHandle("Bob")}}));
}

// What a crash can leave at the end of the journal, and what the next game makes of it.
struct CrashCase {
  const char* what;
  std::string journalEnd;                 // after the header and game 1, recorded
  std::vector<ScoreRecord> scoresBefore;  // game 1 recorded
  std::uint64_t nextSequence;
  std::vector<ScoreRecord> scoresAfter;  // after Bob (user 6) plays 20 to 29
  const char* logMentions;
};

TEST_F(LeagueRecordingTest, ACrashBetweenJournalAndScoreRecordLeavesBothConsistent) {
  const std::string game1 = playedLine(1, "Alice", 5, 30, 19) + "\ndone 1\n";
  const std::string game2 = playedLine(2, "Alice", 5, 40, 9);
  const ScoreRecord alice1{30, 5, 1, frontend::makeHandle("Alice")};
  const ScoreRecord alice2{40, 5, 2, frontend::makeHandle("Alice")};
  const ScoreRecord bob{20, 6, 1, frontend::makeHandle("Bob")};
  const std::vector<CrashCase> cases = {
      {"journaled, then the crash before the score record",
       game2 + "\n",
       {alice1},
       3,
       {alice2, bob},
       "game 2 of Alice was journaled but not recorded"},
      {"the crash while the journal line was written",
       game2.substr(0, 60),
       {alice1},
       3,
       {alice1, bob},
       "cut off"},
      {"the crash with only the start of the line written",
       "pla",
       {alice1},
       2,
       {alice1, bob},
       "cut off"},
      {"the crash while 'done' was written", game2 + "\ndo", {alice2}, 3, {alice2, bob}, "cut off"},
      {"no crash", game2 + "\ndone 2\n", {alice2}, 3, {alice2, bob}, nullptr},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home.path() / "bbs.log");
    writeJournal(std::string(league::kJournalHeader) + "\n" + game1 + c.journalEnd);
    std::string records;
    for (const ScoreRecord& record : c.scoresBefore) records += frontend::encodeScoreRecord(record);
    std::ofstream(home.path() / frontend::kScoreFileName, std::ios::binary) << records;

    play("Bob", 6, 20, 29);

    EXPECT_EQ(scores(), c.scoresAfter);
    const std::vector<league::PlayedGame> games = played();
    ASSERT_FALSE(games.empty());
    EXPECT_EQ(games.back().entry.entry.sequence, c.nextSequence);
    EXPECT_EQ(games.back().entry.entry.callerName, "Bob");
    // The journal ends with the new game marked recorded, on lines of its own.
    const std::string tail =
        league::formatPlayedLine(games.back()) + "\ndone " + std::to_string(c.nextSequence) + "\n";
    const std::string text = journal();
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text[text.size() - tail.size() - 1], '\n');
    if (c.logMentions != nullptr) {
      EXPECT_NE(log().find(c.logMentions), std::string::npos) << log();
    } else {
      EXPECT_EQ(log(), "");
    }
    // Read in full, the journal gives each sequence once, the cut-off line left out.
    league::JournalContent content = league::readJournalText(text);
    std::set<std::uint64_t> sequences;
    for (const league::EntryLine& entry : content.entries) {
      EXPECT_TRUE(sequences.insert(entry.entry.sequence).second) << entry.entry.sequence;
    }
  }
}

TEST_F(LeagueRecordingTest, ACallerKnownByNameIsReplayedByName) {
  t.door.session.knownByName = true;
  play("Carol", 0, 25, 24);
  ASSERT_EQ(played().size(), 1u);
  EXPECT_TRUE(played()[0].knownByName);
  // The "done" line lost: the next game records Carol's again, found by her name.
  std::string text = journal();
  writeJournal(text.substr(0, text.rfind("done")));
  play("Dave", 0, 20, 29);
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{{25, 1, 2, frontend::makeHandle("Carol")},
                                                {20, 2, 1, frontend::makeHandle("Dave")}}));
}

TEST_F(LeagueRecordingTest, ABrokenLeagueConfigurationCostsTheScoreRecordNothing) {
  std::ofstream(home.path() / league::kConfigFileName, std::ios::app) << "board H*B 00\n";
  play("Alice", 5, 30, 19);
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{{30, 5, 1, frontend::makeHandle("Alice")}}));
  EXPECT_FALSE(fs::exists(home.path() / league::kJournalFileName));
  EXPECT_NE(log().find("gaxleague.cfg line 6: board tag"), std::string::npos) << log();
}

TEST_F(LeagueRecordingTest, AKeyOthersCanReadIsNotUsed) {
  fs::permissions(home.path() / league::kDefaultKeyFileName, fs::perms::group_read,
                  fs::perm_options::add);
  play("Alice", 5, 30, 19);
  EXPECT_EQ(scores().size(), 1u);
  EXPECT_FALSE(fs::exists(home.path() / league::kJournalFileName));
  EXPECT_NE(log().find("readable or writable by others"), std::string::npos) << log();
}

TEST_F(LeagueRecordingTest, WithoutALeagueNothingOfItIsWritten) {
  fs::remove(home.path() / league::kConfigFileName);
  play("Alice", 5, 30, 19);
  EXPECT_EQ(scores().size(), 1u);
  EXPECT_FALSE(fs::exists(home.path() / league::kJournalFileName));
  EXPECT_FALSE(fs::exists(home.path() / "bbs.log"));
}

}  // namespace
}  // namespace gax
