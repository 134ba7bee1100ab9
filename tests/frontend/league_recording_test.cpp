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

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/score_recording.h"
#include "league/journal.h"
#include "league/league_board.h"
#include "league/league_files.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using scores::ScoreRecord;

const testing::TestLeague kLeague({"HUB", "NODE1"});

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
    answerTheNextPrompt();
    frontend::recordResult(t.door, {caller, opponent, game::OpponentKind::Computer});
  }

  // The key that answers the scoreboard's "Press Any KEY", typed once it is there (a
  // key typed before it is dropped).
  void answerTheNextPrompt() {
    t.waiter.at(t.waiter.waits() + 1, [this] { t.keyboard.pushText(" "); });
  }

  std::string journal() const {
    return testing::fileContents(home.path() / league::kJournalFileName);
  }
  void writeJournal(const std::string& text) const {
    std::ofstream(home.path() / league::kJournalFileName, std::ios::binary) << text;
  }
  std::vector<ScoreRecord> scores() const {
    return scores::readScoreRecords(home.path() / scores::kScoreFileName);
  }
  std::string log() const { return testing::fileContents(home.path() / "bbs.log"); }

  // The journal's games, in order, of either form.
  std::vector<league::EntryLine> journaled() const {
    return league::readJournalText(journal()).entries;
  }
  // The journal's "game" lines.
  std::vector<league::JournaledGame> games() const {
    std::vector<league::JournaledGame> found;
    std::string text = journal();
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      if (auto game = league::parseGameLine(text.substr(at, end - at))) found.push_back(*game);
    }
    return found;
  }

  // A journal line as an earlier program wrote it, before the score record.
  std::string playedLine(std::uint64_t sequence, const std::string& name, std::int16_t user,
                         int caller, int opponent, bool byName = false) const {
    league::PlayedGame game{user, byName, kLeague.entry("HUB", sequence, name, caller, opponent)};
    return league::formatPlayedLine(game);
  }
  // A journal line as this program writes it: the game and its score record after it.
  std::string gameLine(std::uint64_t sequence, std::int16_t recordNumber, const ScoreRecord& after,
                       int opponent) const {
    const std::string name(scores::withoutTrailingBlanks(after.handle));
    return league::formatGameLine(
        {recordNumber, scores::encodeScoreRecord(after),
         kLeague.entry("HUB", sequence, name, after.highScore, opponent)});
  }
  void writeScores(const std::vector<ScoreRecord>& records) const {
    std::string bytes;
    for (const ScoreRecord& record : records) bytes += scores::encodeScoreRecord(record);
    std::ofstream(home.path() / scores::kScoreFileName, std::ios::binary) << bytes;
  }

  testing::TempDirectory home;
  testing::TestDoor t;
};

// A tie goes to side 2, and the journal says of it what the caller's screen said: a
// loss against the computer or the sysop, and in a game between two nodes a win for
// the challenged caller (side 2) and a loss for the challenger.
TEST_F(LeagueRecordingTest, ATieIsJournaledAsTheGameEndedIt) {
  struct TieCase {
    game::OpponentKind opponent;
    bool callerWinsTies;
    league::Outcome journaled;
  };
  const std::vector<TieCase> cases = {
      {game::OpponentKind::Computer, false, league::Outcome::Loss},
      {game::OpponentKind::Sysop, false, league::Outcome::Loss},
      {game::OpponentKind::Caller, false, league::Outcome::Loss},
      {game::OpponentKind::Caller, true, league::Outcome::Win},
  };
  for (const TieCase& c : cases) {
    t.door.session.userName = "Alice";
    t.door.session.userNumber = 5;
    answerTheNextPrompt();
    frontend::recordResult(t.door, {24, 24, c.opponent, c.callerWinsTies});
  }
  const std::vector<league::JournaledGame> lines = games();
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(lines[index].entry.entry.outcome, cases[index].journaled) << "case " << index;
  }
  // What this board journals, every board takes: the export reads back whole.
  EXPECT_EQ(journaled().size(), cases.size());
}

TEST_F(LeagueRecordingTest, EveryGameIsJournaledSignedWithItsScoreRecord) {
  play("Alice", 5, 30, 19);
  play("Bob", 6, 10, 39);
  const std::vector<league::JournaledGame> lines = games();
  ASSERT_EQ(lines.size(), 2u);
  const league::LeagueEntry& first = lines[0].entry.entry;
  EXPECT_EQ(first.league, "TESTLEAGUE");
  EXPECT_EQ(first.board, "HUB");
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.callerName, "Alice");
  EXPECT_EQ(first.callerCount, 30);
  EXPECT_EQ(first.opponentCount, 19);
  EXPECT_EQ(first.outcome, league::Outcome::Win);
  EXPECT_EQ(first.time, t.clock.secondsSinceEpoch());
  EXPECT_TRUE(league::hasValidSignature(first, kLeague.key("HUB").publicKey()));
  EXPECT_EQ(lines[1].entry.entry.sequence, 2u);
  EXPECT_EQ(lines[1].entry.entry.outcome, league::Outcome::Loss);
  const ScoreRecord alice{30, 5, 1, scores::makeHandle("Alice")};
  const ScoreRecord bob{10, 6, 1, scores::makeHandle("Bob")};
  EXPECT_EQ(lines[0].recordNumber, 1);
  EXPECT_EQ(lines[0].record, scores::encodeScoreRecord(alice));
  EXPECT_EQ(lines[1].recordNumber, 2);
  EXPECT_EQ(lines[1].record, scores::encodeScoreRecord(bob));
  // One line a game, and nothing after the score record.
  EXPECT_EQ(journal(), std::string(league::kJournalHeader) + "\n" +
                           league::formatGameLine(lines[0]) + "\n" +
                           league::formatGameLine(lines[1]) + "\n");
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{alice, bob}));
}

// What a crash can leave at the end of the journal and in the score file, and what the
// next game makes of it.
struct CrashCase {
  const char* what;
  std::string journalBody;                // after the header
  std::vector<ScoreRecord> scoresBefore;  // as the crash left them on the disk
  std::uint64_t nextSequence;
  std::vector<ScoreRecord> scoresAfter;  // after Bob (user 6) plays 20 to 29
  const char* logMentions;
};

TEST_F(LeagueRecordingTest, ACrashBetweenJournalAndScoreRecordLeavesBothConsistent) {
  // Journals of the earlier form: a "played" line, and "done" once recorded.
  const std::string oldGame1 = playedLine(1, "Alice", 5, 30, 19) + "\ndone 1\n";
  const std::string oldGame2 = playedLine(2, "Alice", 5, 40, 9);
  const ScoreRecord alice1{30, 5, 1, scores::makeHandle("Alice")};
  const ScoreRecord alice2{40, 5, 2, scores::makeHandle("Alice")};
  const ScoreRecord bob{20, 6, 1, scores::makeHandle("Bob")};
  const ScoreRecord carol{25, 7, 1, scores::makeHandle("Carol")};
  const ScoreRecord dave{10, 1, 3, scores::makeHandle("Dave")};
  // This program's journals: each game with its score record as it is after the game.
  const std::string game1 = gameLine(1, 1, alice1, 19) + "\n";
  const std::string game2 = gameLine(2, 1, alice2, 9);
  const std::vector<CrashCase> cases = {
      {"earlier form: journaled, then the crash before the score record",
       oldGame1 + oldGame2 + "\n",
       {alice1},
       3,
       {alice2, bob},
       "game 2 of Alice was journaled but not recorded"},
      {"earlier form: the crash while the journal line was written",
       oldGame1 + oldGame2.substr(0, 60),
       {alice1},
       3,
       {alice1, bob},
       "cut off"},
      {"earlier form: the crash with only the start of the line written",
       oldGame1 + "pla",
       {alice1},
       2,
       {alice1, bob},
       "cut off"},
      {"earlier form: the crash while 'done' was written",
       oldGame1 + oldGame2 + "\ndo",
       {alice2},
       3,
       {alice2, bob},
       "cut off"},
      {"earlier form: no crash",
       oldGame1 + oldGame2 + "\ndone 2\n",
       {alice2},
       3,
       {alice2, bob},
       nullptr},
      {"journaled, then the crash before the score record",
       game1 + game2 + "\n",
       {alice1},
       3,
       {alice2, bob},
       "game 2 of Alice was journaled but not recorded"},
      {"the score record written too: nothing to do",
       game1 + game2 + "\n",
       {alice2},
       3,
       {alice2, bob},
       nullptr},
      {"the crash while the journal line was written",
       game1 + game2.substr(0, 60),
       {alice1},
       3,
       {alice1, bob},
       "cut off"},
      {"the machine's crash lost every record written since the file was flushed",
       game1 + game2 + "\n" + gameLine(3, 2, carol, 24) + "\n",
       {},
       4,
       {alice2, carol, bob},
       "game 3 of Carol was journaled but not recorded"},
      {"a later record reached the disk and an earlier one did not",
       game1 + gameLine(2, 2, carol, 24) + "\n" + gameLine(3, 1, alice2, 9) + "\n",
       {alice2},
       4,
       {alice2, carol, bob},
       "game 2 of Carol was journaled but not recorded"},
      {"a score file started anew since: left as it is",
       game1 + game2 + "\n",
       {dave},
       3,
       {dave, bob},
       "its score record 1 has changed since it was journaled; left as it is"},
      {"a score file removed since: left as it is",
       game2 + "\n",
       {},
       3,
       {bob},
       "its score record 1 has changed since it was journaled; left as it is"},
      {"a new caller's record past the end of a shorter file: left as it is",
       game1 + gameLine(2, 3, carol, 24) + "\n",
       {alice1},
       3,
       {alice1, bob},
       "its score record 3 has changed since it was journaled; left as it is"},
      {"a game before the last flush of the score file is not written again",
       gameLine(7, 1, alice2, 9) + "\n" + gameLine(8, 2, carol, 24) + "\n",
       {alice1},
       9,
       {alice1, carol, bob},
       "game 8 of Carol"},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home.path() / "bbs.log");
    writeJournal(std::string(league::kJournalHeader) + "\n" + c.journalBody);
    writeScores(c.scoresBefore);

    play("Bob", 6, 20, 29);

    EXPECT_EQ(scores(), c.scoresAfter);
    const std::vector<league::JournaledGame> lines = games();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().entry.entry.sequence, c.nextSequence);
    EXPECT_EQ(lines.back().entry.entry.callerName, "Bob");
    // The journal ends with the new game, on a line of its own.
    const std::string tail = league::formatGameLine(lines.back()) + "\n";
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
    // The next game finds nothing more to do.
    fs::remove(home.path() / "bbs.log");
    play("Bob", 6, 20, 29);
    EXPECT_FALSE(fs::exists(home.path() / "bbs.log")) << log();
    fs::remove(home.path() / league::kJournalFileName);
  }
}

TEST_F(LeagueRecordingTest, AnEarlierGameRecordedAfterACrashIsMarkedSoWhenThisOneIsNot) {
  // An earlier program's journal with Alice's game not marked recorded, and a score file
  // with no room for a new caller.
  writeJournal(std::string(league::kJournalHeader) + "\n" + playedLine(1, "Alice", 5, 30, 19) +
               "\n");
  std::vector<ScoreRecord> full(32767, {10, 9, 1, scores::makeHandle("Zed")});
  full[0] = {20, 5, 1, scores::makeHandle("Alice")};
  writeScores(full);
  play("Bob", 6, 20, 29);
  EXPECT_EQ(scores().front(), (ScoreRecord{30, 5, 2, scores::makeHandle("Alice")}));
  EXPECT_NE(log().find("not recorded in gaxscore.dat: the file is full"), std::string::npos)
      << log();
  play("Alice", 5, 10, 39);
  EXPECT_EQ(scores().front(), (ScoreRecord{30, 5, 3, scores::makeHandle("Alice")}))
      << "her earlier game is recorded once";
}

// A next key signs the very next game, and the log says the roster does not name it
// until the coordinator's new line is in the configuration.
TEST_F(LeagueRecordingTest, ANextKeySignsTheNextGameAndTheLogSaysUntilTheRosterHasIt) {
  play("Alice", 5, 30, 19);
  league::NewKey next = league::makeBoardKey(home.path(), 1, true);
  ASSERT_TRUE(next.made) << next.error;
  EXPECT_TRUE(next.publicKeyLine.ends_with(" from 2")) << next.publicKeyLine;
  play("Alice", 5, 31, 18);
  std::optional<league::LeagueBoard> board = league::loadLeagueBoard(home.path()).board;
  ASSERT_TRUE(board);
  const std::vector<league::JournaledGame> lines = games();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(league::hasValidSignature(lines[1].entry.entry, board->key.publicKey()));
  EXPECT_FALSE(league::hasValidSignature(lines[1].entry.entry, kLeague.key("HUB").publicKey()));
  EXPECT_NE(log().find("League: game 2 is signed with this board's next key"), std::string::npos)
      << log();
  std::ofstream(home.path() / league::kConfigFileName, std::ios::app) << next.publicKeyLine << "\n";
  play("Alice", 5, 32, 17);
  EXPECT_EQ(log().find("League: game 3 is signed"), std::string::npos) << log();
  EXPECT_EQ(games().size(), 3u);
}

// A next key made after the board was loaded for a game, and before the game is
// journaled under the score file's lock, still signs it: the key file is read again
// there, from wherever the league's files are.
TEST_F(LeagueRecordingTest, ANextKeyMadeWhileTheGameEndsSignsIt) {
  for (const fs::path& setting : {fs::path(), fs::path("league")}) {
    SCOPED_TRACE(setting);
    const fs::path place = setting.empty() ? home.path() : home.path() / setting;
    fs::create_directories(place);
    kLeague.installBoard("HUB", place);
    fs::remove(place / league::kJournalFileName);
    t.door.leagueDirectory = setting;
    const std::optional<league::LeagueBoard> loaded = league::loadLeagueBoard(place).board;
    ASSERT_TRUE(loaded);
    const league::NewKey next = league::makeBoardKey(place, 0, true);
    ASSERT_TRUE(next.made) << next.error;
    t.door.session.userName = "Alice";
    t.door.session.userNumber = 5;
    std::string whyNot;
    ASSERT_TRUE(frontend::recordInLeague(t.door, home.path() / scores::kScoreFileName,
                                         {30, 19, game::OpponentKind::Computer}, *loaded, &whyNot))
        << whyNot;
    const std::string journal = testing::fileContents(place / league::kJournalFileName);
    const std::vector<league::EntryLine> entries = league::readJournalText(journal).entries;
    ASSERT_EQ(entries.size(), 1u) << journal;
    EXPECT_FALSE(league::hasValidSignature(entries[0].entry, loaded->key.publicKey()));
    EXPECT_TRUE(league::hasValidSignature(entries[0].entry,
                                          league::loadLeagueBoard(place).board->key.publicKey()));
  }
}

TEST_F(LeagueRecordingTest, ACallerKnownByNameIsReplayedByName) {
  t.door.session.knownByName = true;
  // An earlier program's journal, the "done" line lost: Carol's game is recorded again,
  // found by her name.
  writeJournal(std::string(league::kJournalHeader) + "\n" +
               playedLine(1, "Carol", 0, 25, 24, true) + "\n");
  writeScores({{25, 1, 1, scores::makeHandle("Carol")}});
  play("Dave", 0, 20, 29);
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{{25, 1, 2, scores::makeHandle("Carol")},
                                                {20, 2, 1, scores::makeHandle("Dave")}}));

  // This program's journal: Carol's new record lost, written again with her number.
  fs::remove(home.path() / league::kJournalFileName);
  writeScores({});
  play("Carol", 0, 25, 24);
  writeScores({});
  play("Dave", 0, 20, 29);
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{{25, 1, 1, scores::makeHandle("Carol")},
                                                {20, 2, 1, scores::makeHandle("Dave")}}));
}

TEST_F(LeagueRecordingTest, ABrokenLeagueConfigurationCostsTheScoreRecordNothing) {
  std::ofstream(home.path() / league::kConfigFileName, std::ios::app) << "board H*B 00\n";
  play("Alice", 5, 30, 19);
  EXPECT_EQ(scores(), (std::vector<ScoreRecord>{{30, 5, 1, scores::makeHandle("Alice")}}));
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

// With the settings' league.directory the league's files are there, relative to the
// door directory or absolute, and the score file stays in the door directory.
TEST_F(LeagueRecordingTest, TheLeaguesFilesAreWhereTheSettingsSay) {
  testing::TempDirectory elsewhere;
  struct Case {
    fs::path setting;
    fs::path place;
  } cases[] = {{"league", home.path() / "league"}, {elsewhere.path(), elsewhere.path()}};
  fs::remove(home.path() / league::kConfigFileName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    fs::create_directories(c.place);
    kLeague.installBoard("HUB", c.place);
    t.door.leagueDirectory = c.setting;
    play("Ann", 1, 30, 19);
    const std::string journal = testing::fileContents(c.place / league::kJournalFileName);
    EXPECT_EQ(league::readJournalText(journal).entries.size(), 1u) << journal;
    EXPECT_FALSE(fs::exists(home.path() / league::kJournalFileName));
    EXPECT_FALSE(fs::exists(c.place / scores::kScoreFileName));
    EXPECT_EQ(log(), "") << "the league is not found";
  }
  EXPECT_EQ(scores().size(), 1u);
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
