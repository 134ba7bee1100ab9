/*
 * Checks how finished games get into the score file and how the file is shown. A game goes from
 * recordResult to the store functions, which find the caller's 28-byte record by number or by
 * name, update it or add one, and leave the caller at a key prompt whether or not the file could
 * be written. Most tests write raw bytes, act, and compare raw bytes, so they pin the layout on
 * disk as well as the behaviour. The tests that fork share nothing between processes but the file,
 * and so depend on its locking.
 */
#include "frontend/score_recording.h"
#include "frontend/scoreboard.h"
#include "scores/score_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "doubles/child_process_support.h"
#include "doubles/score_record_bytes.h"
#include "doubles/test_door.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using scores::ScoreRecord;

using namespace std::string_literals;

using testing::kDarkKnight;
using testing::kNightOwl;
// Three little-endian 32-bit numbers and a name padded with blanks to 16 bytes make 28 bytes. The
// s suffix keeps the zero bytes, at which a plain C string would end. The pieces are separate
// literals because D and A are hex digits and would otherwise be read as part of the \x00 before
// them.
const std::string kDante =
    "\x09\x00\x00\x00"
    "\x03\x00\x00\x00"
    "\x01\x00\x00\x00"
    "DANTE ALIGHIERI "s;  // high score 9, user 3, 1 game

const std::string kPressAnyKey = "<Press Any KEY> ";

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

// Runs `work` in `count` processes at once, as nodes of one board, each with its number;
// every one of them must return true.
void everyProcessSucceeds(int count, const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  for (int number = 0; number < count; ++number) {
    // All the children are started before the first is waited for, so that their work overlaps.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // The exit status is all that comes back from a child, so a failed EXPECT inside `work` would
    // go unnoticed by the parent. _Exit skips destructors and exit handlers, so a child cannot
    // remove the fixture's directory while others use it.
    if (child == 0) std::_Exit(work(number) ? 0 : 1);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has not exited normally and counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace

namespace scores {
// GoogleTest finds this function through the namespace of its argument, so it has to stand in
// `scores` beside ScoreRecord, outside the unnamed namespace.
void PrintTo(const ScoreRecord& r, std::ostream* out) {
  *out << "{" << r.highScore << ", " << r.userNumber << ", " << r.gamesPlayed << ", \"" << r.handle
       << "\"}";
}
}  // namespace scores

namespace {

// Gives each test a temporary home directory with no score file in it, a door that points there,
// and helpers to set, read and add to the file as bytes.
class ScoreFileTest : public ::testing::Test {
 protected:
  ScoreFileTest() {
    std::string pattern = (fs::temp_directory_path() / "gax-score-XXXXXX").string();
    home = mkdtemp(pattern.data());
    scoreFile = home / "gaxscore.dat";
    t.door.homeDirectory = home;
  }
  ~ScoreFileTest() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void writeScores(const std::string& bytes) {
    // Replaces the whole file. The stream is a temporary, so it is flushed and closed by the end
    // of this statement, before the code under test opens the file.
    std::ofstream(scoreFile, std::ios::binary) << bytes;
  }
  std::string readScores() {
    // A file that cannot be opened reads as an empty string, so tests that care about the
    // difference ask the file system.
    std::ifstream in(scoreFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The caller's next key, for the prompt that ends the recording.
  void record(std::int16_t userNumber, const std::string& name, std::int16_t finalCount) {
    // Both are overwritten on every call, but `knownByName` and `numberDidNotFit` are left alone;
    // a test that wants them sets them before calling.
    t.door.session.userNumber = userNumber;
    t.door.session.userName = name;
    t.keyboard.pushText(" ");
    frontend::recordResult(t.door, {finalCount, 0, game::OpponentKind::Computer});
  }

  testing::TestDoor t;
  fs::path home;
  fs::path scoreFile;
};

TEST(ScoreboardRow, NumbersEndUnderTheirHeadings) {
  // The columns are 16, 7, 12 and 7 characters wide with one blank between them, which makes 45.
  // The name is aligned to the left and the numbers to the right.
  struct Case {
    ScoreRecord record;
    std::string row;
  } cases[] = {
      {{30, 5, 2, "NIGHT OWL"},
       "NIGHT OWL" + blanks(7) + " " + blanks(6) + "5" + " " + blanks(10) + "30" + " " + blanks(6) +
           "2"},
      {{0, 32767, 0, "A"},
       "A" + blanks(15) + " " + "  32767" + " " + blanks(11) + "0" + " " + blanks(6) + "0"},
      // Too wide for its column: shown whole, pushing the rest of the row on.
      {{1, 12345678, 2, "Wide"},
       "Wide" + blanks(12) + " " + "12345678" + " " + blanks(11) + "1" + " " + blanks(6) + "2"},
      // Without the sign position, a negative number loses its minus sign.
      {{-5, -2, 3, "Minus"},
       "Minus" + blanks(11) + " " + blanks(6) + "2" + " " + blanks(11) + "5" + " " + blanks(6) +
           "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(frontend::formatScoreRow(c.record), c.row);
  EXPECT_EQ(frontend::formatScoreRow(cases[0].record).size(), 45U);
}

TEST_F(ScoreFileTest, ScoreboardOfAnEmptyOrMissingFileIsTheHeaderAlone) {
  const std::string& normal = t.door.strings.ansiNormal;
  const std::string clear = normal + "\x1b[2J";
  const std::string title = "GAX High Scores\r\n";
  const std::string header = "\r\n" + t.door.strings.ansiBold +
                             "Handle              User   High Score   Games" + normal + "\r\n";
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty" : "missing");
    // A new door for each round keeps the first round's output out of the second's comparison.
    testing::TestDoor fresh;
    fresh.remote();
    fresh.door.homeDirectory = home;
    if (present) writeScores("");
    frontend::showScoreboard(fresh.door);
    EXPECT_EQ(fresh.console.output(), clear + title + header);
    // The form feed comes before the title: a terminal that clears on it keeps the title.
    EXPECT_EQ(fresh.uart.sent(), clear + "\f\r\n\x1b[2;1H" + title + header);
    // Only a recorded game creates the file; an empty one stays as it is.
    EXPECT_EQ(fs::exists(scoreFile), present);
    if (present) {
      EXPECT_EQ(fs::file_size(scoreFile), 0U);
    }
  }
}

TEST_F(ScoreFileTest, ScoreboardListsRecordsInFileOrder) {
  t.local();
  writeScores(kNightOwl + kDarkKnight);
  frontend::showScoreboard(t.door);
  const std::string& out = t.console.output();
  // The second record has user number -2, and since both sides use formatScoreRow, this test is
  // about order and completeness and not about how the number looks.
  const std::string rows = frontend::formatScoreRow({30, 5, 2, "NIGHT OWL"}) + "\r\n" +
                           frontend::formatScoreRow({47, -2, 10000, "Dark Knight"}) + "\r\n";
  ASSERT_GE(out.size(), rows.size());
  // Only the end of the output is compared, as the clear, title and header have a test of their
  // own.
  EXPECT_EQ(out.substr(out.size() - rows.size()), rows);
  EXPECT_EQ(t.uart.accessCount(), 0);
}

TEST_F(ScoreFileTest, ScoreboardOfALengthThatIsNotAWholeNumberOfRecords) {
  struct Case {
    // The file holds one whole record plus this many bytes. 28 + 10 is about 1.36 records and
    // counts as 1, 28 + 14 is exactly 1.5 and counts as 2, and 28 + 27 is about 1.96 and counts as
    // 2. With 14 bytes, the numbers take 12 and leave two letters of the name.
    std::size_t extraBytes;
    std::vector<std::string> rows;
  } cases[] = {
      {10, {"NIGHT OWL"}},        // less than half a record: not counted
      {14, {"NIGHT OWL", "Da"}},  // half: rounded to the even count 2
      {27, {"NIGHT OWL", "Dark Knight"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraBytes);
    testing::TestDoor fresh;
    fresh.local();
    fresh.door.homeDirectory = home;
    writeScores(kNightOwl + kDarkKnight.substr(0, c.extraBytes));
    frontend::showScoreboard(fresh.door);
    // Starting at the last heading skips the title and the clear sequence. The first line end
    // found then belongs to the header, which is why one is subtracted below.
    std::string shownRows = fresh.console.output().substr(fresh.console.output().find("Games"));
    std::size_t rowCount = 0;
    for (std::size_t at = 0; (at = shownRows.find("\r\n", at)) != std::string::npos; at += 2)
      ++rowCount;
    EXPECT_EQ(rowCount - 1, c.rows.size());
    for (const std::string& name : c.rows)
      EXPECT_NE(shownRows.find(name), std::string::npos) << name;
    // A NUL here would mean that the part of the record the file lacks was printed as it stands.
    EXPECT_EQ(shownRows.find('\0'), std::string::npos) << "the missing bytes show as blanks";
    EXPECT_EQ(readScores(), kNightOwl + kDarkKnight.substr(0, c.extraBytes)) << "only read";
  }
}

TEST_F(ScoreFileTest, FirstGameMakesRecordOneThenAsksForAKey) {
  t.remote();
  record(5, "NIGHT OWL", 30);
  // The first game sets the count to 1 and takes the final count as the high score, even with
  // nothing to compare it with.
  EXPECT_EQ(readScores(), scores::encodeScoreRecord({30, 5, 1, "NIGHT OWL"}));
  EXPECT_EQ(fs::file_size(scoreFile), 28U);
  EXPECT_EQ(t.console.output(), kPressAnyKey);
  EXPECT_EQ(t.uart.sent(), kPressAnyKey);
  // The prompt took the key that record() had pushed, so none is left for whatever reads the
  // keyboard next.
  EXPECT_TRUE(t.keyboard.empty());
}

TEST_F(ScoreFileTest, LaterGameKeepsOrRaisesTheHighScore) {
  struct Case {
    std::int16_t finalCount;
    std::int32_t highScore;
  } cases[] = {{20, 30}, {30, 30}, {31, 31}, {-1, 30}};
  for (const Case& c : cases) {
    // The file is reset for every row, so each one starts from 30 points and 2 games. A result of
    // 20 keeps 30, one of 31 replaces it, and either way the count becomes 3.
    writeScores(kNightOwl);
    record(5, "NIGHT OWL", c.finalCount);
    // Decoding leaves the name's padding in place, so the expected handle is filled up to 16
    // characters: 9 letters and 7 blanks.
    EXPECT_EQ(scores::decodeScoreRecord(readScores()),
              (ScoreRecord{c.highScore, 5, 3, "NIGHT OWL" + blanks(7)}))
        << c.finalCount;
  }
}

TEST_F(ScoreFileTest, RecordBelongsToTheNumberNotTheName) {
  writeScores(kNightOwl + kDarkKnight + kDante);
  // Number -2 matches the second record. Its score and count change, but the name stored there
  // stays, although the caller gave another.
  record(-2, "Someone Else", 50);
  std::string after = readScores();
  ASSERT_EQ(after.size(), 84U) << "written in place";
  EXPECT_EQ(after.substr(0, 28), kNightOwl);
  EXPECT_EQ(scores::decodeScoreRecord(after.substr(28, 28)),
            (ScoreRecord{50, -2, 10001, "Dark Knight" + blanks(5)}));
  EXPECT_EQ(after.substr(56), kDante);
}

TEST_F(ScoreFileTest, OnlyTheFirstOfTwoRecordsWithOneNumberIsUpdated) {
  writeScores(kNightOwl + kNightOwl);
  record(5, "NIGHT OWL", 40);
  std::string after = readScores();
  EXPECT_EQ(scores::decodeScoreRecord(after.substr(0, 28)),
            (ScoreRecord{40, 5, 3, "NIGHT OWL" + blanks(7)}));
  // The search stops at the first match, so the second record has to stay byte for byte the same.
  EXPECT_EQ(after.substr(28), kNightOwl);
}

TEST_F(ScoreFileTest, NewCallerIsAddedAfterTheLastRecord) {
  writeScores(kNightOwl + kDarkKnight);
  record(-300, "A Name Longer Than Sixteen", 2);
  std::string after = readScores();
  ASSERT_EQ(after.size(), 84U);
  EXPECT_EQ(after.substr(0, 56), kNightOwl + kDarkKnight);
  // -300 as a 32-bit number is fffffed4 in hex, stored with its lowest byte first. The name is cut
  // after 16 characters, in the middle of a word, with no terminator.
  EXPECT_EQ(after.substr(56),
            "\x02\x00\x00\x00\xd4\xfe\xff\xff\x01\x00\x00\x00"
            "A Name Longer Th"s);
}

TEST_F(ScoreFileTest, NewCallerAfterABrokenLastRecordLeavesTheWholeOnesAlone) {
  struct Case {
    std::size_t extraBytes;
    // A new record goes behind the rounded count of records. 38 bytes count as one, so it starts
    // at 28 and covers the fragment. 42 bytes count as two, so it starts at 56 and the fragment
    // stays in its slot.
    std::size_t newRecordAt;
  } cases[] = {{10, 28}, {14, 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraBytes);
    std::string before = kNightOwl + kDarkKnight.substr(0, c.extraBytes);
    writeScores(before);
    record(9, "New", 4);
    std::string after = readScores();
    EXPECT_EQ(after.substr(0, 28), kNightOwl);
    ASSERT_EQ(after.size(), c.newRecordAt + 28);
    EXPECT_EQ(after.substr(c.newRecordAt), scores::encodeScoreRecord({4, 9, 1, "New"}));
    // Only in the second case does the fragment survive. The bytes between its end and offset 56
    // are not checked here.
    if (c.newRecordAt > 28) {
      EXPECT_EQ(after.substr(28, c.extraBytes), before.substr(28));
    }
  }
}

// A file of 32767 records (or more: the rest are never read) has no number left for a
// new caller, whoever they are known by; a caller who has a record is still recorded.
TEST_F(ScoreFileTest, FullFileTakesNoNewCallerAndSaysWhy) {
  std::string full;
  // 32767 is the largest value a 16-bit user number can hold, so this fills every number there is.
  for (int number = 1; number <= 32767; ++number) {
    full += scores::encodeScoreRecord({1, number, 1, "U" + std::to_string(number)});
  }
  struct Case {
    std::string content;
    bool byName;
  } cases[] = {{full, false}, {full, true}, {full + kNightOwl + kDante, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.content.size()) + (c.byName ? " by name" : " by number"));
    writeScores(c.content);
    std::string whyNot;
    if (c.byName) {
      // The store by name returns an optional, so false here means that no number was given out.
      EXPECT_FALSE(scores::storeResultByName(scoreFile, "Newcomer", 5, &whyNot));
    } else {
      EXPECT_FALSE(scores::storeResult(scoreFile, -7, "Newcomer", 5, &whyNot));
    }
    EXPECT_EQ(whyNot, "the file is full (32767 records)");
    // A refusal must not change the file, including the records beyond the limit in the third
    // case.
    EXPECT_EQ(readScores(), c.content);
  }
  writeScores(full);
  ASSERT_TRUE(scores::storeResult(scoreFile, 32767, "U32767", 9));
  // Record 32767 starts at 32766 * 28. Updating it shows that the limit applies to adding records
  // and not to those already there.
  EXPECT_EQ(scores::decodeScoreRecord(readScores().substr(32766 * 28)),
            (ScoreRecord{9, 32767, 2, "U32767" + blanks(10)}));
}

TEST(ScoreboardRow, ControlBytesOfAnOldRecordAreShownReplaced) {
  const std::string row = frontend::formatScoreRow({5, 1, 1, "\x1b]0;X\x07\x1b[2J\x7f"});
  // Each control byte, DEL included, becomes one ?, so the text keeps its length: 11 characters
  // and 5 blanks fill the name column.
  EXPECT_EQ(row.substr(0, 16), "?]0;X??[2J?" + blanks(5));
}

// DORINFO1.DEF gives no user number: the caller is found by name when the game is
// recorded, and keeps one record over any number of calls.
TEST_F(ScoreFileTest, CallerKnownByNameKeepsOneRecord) {
  struct Case {
    const char* name;
    const char* handle;
  } cases[] = {
      {"ZORRO", "ZORRO"},                                     // a one-word handle
      {"Sixteen Chars Ok", "Sixteen Chars Ok"},               // exactly 16
      {"Fifteen Chars X Thirty Total!!", "Fifteen Chars X"},  // 30, cut where a blank is
      {"Jane Doe", "Jane Doe"},
  };
  writeScores(kNightOwl);
  // The file starts with one record, and each name adds one, so the names get numbers 2 to 5.
  std::int16_t expectedNumber = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++expectedNumber;
    // The results rise through 10, 20 and 30, so the last one is the high score. A name that was
    // not found again would show as a changed number and a longer file.
    for (std::int16_t game = 1; game <= 3; ++game) {
      std::optional<std::int16_t> number =
          scores::storeResultByName(scoreFile, c.name, static_cast<std::int16_t>(10 * game));
      ASSERT_TRUE(number.has_value());
      EXPECT_EQ(*number, expectedNumber);
      EXPECT_EQ(scores::findUserNumberByName(scoreFile, c.name), expectedNumber);
    }
    // This variable has the same name as the namespace. The calls below still work, because a name
    // before :: is looked up only among namespaces and types.
    std::string scores = readScores();
    ASSERT_EQ(scores.size(), 28U * static_cast<std::size_t>(expectedNumber));
    // makeHandle gives the stored form, so the 30-character name is compared after being cut and
    // padded to 16.
    EXPECT_EQ(scores::decodeScoreRecord(scores.substr(28U * (expectedNumber - 1))),
              (ScoreRecord{30, expectedNumber, 3, scores::makeHandle(c.handle)}));
  }
  EXPECT_EQ(readScores().substr(0, 28), kNightOwl);
}

TEST_F(ScoreFileTest, RecordingACallerKnownByNameGivesThemTheirRecordsNumber) {
  writeScores(kNightOwl + kDarkKnight);
  t.door.session.knownByName = true;
  record(1, "New Caller", 12);  // 1: what start-up saw before another node recorded
  // The number passed in is replaced by the place of the record that was added, here the third.
  EXPECT_EQ(t.door.session.userNumber, 3);
  EXPECT_EQ(readScores().substr(56), scores::encodeScoreRecord({12, 3, 1, "New Caller"}));
  record(3, "Dark Knight", 60);
  // The name decides, although the number passed in was 3. The session gets the record's place, 2,
  // while the number stored in that record stays -2.
  EXPECT_EQ(t.door.session.userNumber, 2);
  EXPECT_EQ(scores::decodeScoreRecord(readScores().substr(28, 28)),
            (ScoreRecord{60, -2, 10001, "Dark Knight" + blanks(5)}));
}

// A caller whose board number did not fit 16 bits is known by name; the record made for
// them is numbered below zero, so that the board's caller whose number is that record's
// place (3 here) does not take it for theirs, and they keep it game after game.
TEST_F(ScoreFileTest, CallerWhoseNumberDidNotFitGetsARecordNoNumberedCallerMatches) {
  writeScores(kNightOwl + kDarkKnight);
  t.door.session.knownByName = true;
  t.door.session.numberDidNotFit = true;
  record(3, "Big Board User", 12);
  // The new record is third in the file, so it gets -3, the negative of its place.
  EXPECT_EQ(readScores().substr(56), scores::encodeScoreRecord({12, -3, 1, "Big Board User"}));
  record(3, "Big Board User", 20);
  // The second game finds the record by name and adds none: 3 * 28 = 84 bytes.
  EXPECT_EQ(readScores().size(), 84U);
  EXPECT_EQ(scores::decodeScoreRecord(readScores().substr(56)),
            (ScoreRecord{20, -3, 2, "Big Board User" + blanks(2)}));

  // With both flags cleared, the caller is matched by number. 3 is not equal to -3, so a fourth
  // record is added, and 4 * 28 = 112.
  t.door.session.knownByName = false;
  t.door.session.numberDidNotFit = false;
  record(3, "Numbered Three", 7);
  EXPECT_EQ(readScores().size(), 112U) << "a record of their own";
  EXPECT_EQ(readScores().substr(84), scores::encodeScoreRecord({7, 3, 1, "Numbered Three"}));
}

// The console's own session has number 1 of the door's making, not of a board's.
TEST_F(ScoreFileTest, SysopsLocalGamesKeepARecordOfTheirOwn) {
  const std::string zorro = scores::encodeScoreRecord({20, 1, 4, "ZORRO"});
  writeScores(zorro);
  testing::TestDoor local;
  local.door.homeDirectory = home;
  // Loads a session with no options set. The lookup always answers 1, the number ZORRO's record
  // has, so matching by number would credit the sysop's game to ZORRO.
  door::loadDropFile(
      local.door, {home, std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
      [](const door::DoorSession&) {});
  local.keyboard.pushText(" ");
  frontend::recordResult(local.door, {30, 0, game::OpponentKind::Computer});
  // The game is stored under the local session's name as record 2, and the first record is
  // unchanged.
  EXPECT_EQ(readScores(), zorro + scores::encodeScoreRecord({30, 2, 1, "Local User"}));
}

// Eight new callers whose sessions overlap: each looked up at start-up while the file
// was empty, all recorded afterwards. Each keeps a record of their own.
TEST_F(ScoreFileTest, OverlappingNewCallersKnownByNameGetOneRecordEach) {
  constexpr int kCallers = 8;
  constexpr int kGamesEach = 5;
  for (int caller = 0; caller < kCallers; ++caller) {
    // Every caller is told 1, because looking a name up reserves nothing. The number that counts
    // is the one settled when the game is stored.
    EXPECT_EQ(scores::findUserNumberByName(scoreFile, "Caller " + std::to_string(caller)), 1);
  }
  everyProcessSucceeds(kCallers, [&](int caller) {
    bool allStored = true;
    for (int game = 0; game < kGamesEach; ++game) {
      // Caller n gets the values 5n to 5n + 4, so each caller's high score differs from the
      // others'.
      auto count = static_cast<std::int16_t>(caller * kGamesEach + game);
      // The &= operator does not short-circuit, so the remaining games are still stored after a
      // failure, and one bad store makes the child report false.
      allStored &= scores::storeResultByName(scoreFile, "Caller " + std::to_string(caller), count)
                       .has_value();
      // All eight processes also write to this one record, which tests concurrent updates beside
      // concurrent additions.
      allStored &= scores::storeResultByName(scoreFile, "Shared", count).has_value();
    }
    return allStored;
  });

  std::string scores = readScores();
  // Eight callers and the shared one make nine records.
  ASSERT_EQ(scores.size(), 28U * (kCallers + 1));
  std::map<std::string, ScoreRecord> byName;
  for (std::size_t at = 0; at < scores.size(); at += 28) {
    ScoreRecord r = scores::decodeScoreRecord(scores.substr(at, 28));
    // Whatever order the processes came in, each record's number has to be its place: offset 56
    // holds number 3.
    EXPECT_EQ(r.userNumber, static_cast<std::int32_t>(at / 28 + 1)) << r.handle;
    EXPECT_TRUE(byName.emplace(r.handle, r).second) << "two records for " << r.handle;
  }
  // Eight processes with five games each make 40. A smaller count would mean that one update had
  // overwritten another.
  EXPECT_EQ(byName[scores::makeHandle("Shared")].gamesPlayed, kCallers * kGamesEach);
  for (int caller = 0; caller < kCallers; ++caller) {
    const ScoreRecord& own = byName[scores::makeHandle("Caller " + std::to_string(caller))];
    EXPECT_EQ(own.gamesPlayed, kGamesEach);
    // For caller 7 this is 7 * 5 + 4 = 39, the last value stored.
    EXPECT_EQ(own.highScore, caller * kGamesEach + kGamesEach - 1);
  }
}

// The date takes 6 characters, the time 8, and a blank follows each, which makes 16. A line no
// longer than that is returned whole, so a malformed one still appears in the failure message.
std::string withoutLogStamp(std::string line) {
  constexpr std::size_t kStampLength = 16;  // "YYMMDD HH:MM:SS "
  return line.size() > kStampLength ? line.substr(kStampLength) : line;
}

// A node stopped while it holds the score file's lock costs this node its entry, and
// the sysop is told in the log; the game goes on to its prompt.
TEST_F(ScoreFileTest, LockHeldByAStoppedNodeIsLoggedNotWaitedFor) {
  writeScores(kNightOwl);
  testing::StoppedLockHolder otherNode(scoreFile);
  // If the other process did not hold the lock, the game would simply be stored and the rest of
  // the test would show nothing about waiting.
  ASSERT_TRUE(otherNode.holding());
  // Shortens the wait for the test. The same figure appears in the expected log line, so the two
  // have to change together.
  t.door.scoreLockWait = std::chrono::milliseconds(150);
  record(9, "Ada", 12);
  EXPECT_EQ(t.console.output(), kPressAnyKey);
  EXPECT_EQ(readScores(), kNightOwl);
  std::ifstream log(home / "bbs.log", std::ios::binary);
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  // getline removes the line feed and leaves the carriage return, because the log is read in
  // binary and its lines end in both.
  EXPECT_EQ(withoutLogStamp(line),
            "Game of Ada (user 9) not recorded in gaxscore.dat: still locked by another node "
            "after 150 ms\r");
  EXPECT_FALSE(std::getline(log, line)) << "one line per game";
}

TEST_F(ScoreFileTest, ScoreFileThatIsNoFileIsLoggedWithTheReason) {
  struct Case {
    const char* what;
    // Puts something other than a regular file at the score file's path; the reason in each row is
    // the text expected after the colon in the log.
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
      {"fifo", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/full", p); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes whatever the previous row left, which may be a directory. For the device row it is
    // the link that is removed and not its target.
    fs::remove_all(scoreFile);
    // The log is deleted as well, so that the first line read below belongs to this row.
    fs::remove(home / "bbs.log");
    c.make(scoreFile);
    record(9, "Ada", 12);
    std::ifstream log(home / "bbs.log", std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(withoutLogStamp(line),
              "Game of Ada (user 9) not recorded in gaxscore.dat: " + std::string(c.reason) + "\r");
  }
}

TEST_F(ScoreFileTest, FileThatCannotBeOpenedCostsOnlyTheEntry) {
  // The home directory itself does not exist. The game still ends at its prompt, and the directory
  // is not created along the way.
  t.door.homeDirectory = home / "gone";
  record(5, "NIGHT OWL", 30);
  EXPECT_EQ(t.console.output(), kPressAnyKey);
  EXPECT_FALSE(fs::exists(home / "gone"));

  t.door.homeDirectory = home;
  fs::create_directory(scoreFile);  // a directory where the file should be
  EXPECT_FALSE(scores::storeResult(scoreFile, 5, "NIGHT OWL", 30));
  t.console.clear();
  frontend::showScoreboard(t.door);
  // A file that cannot be read is shown like an empty one, with the header and no rows.
  EXPECT_TRUE(t.console.output().ends_with("Games" + t.door.strings.ansiNormal + "\r\n"));
  // The lookup gives the same answer as it does without a file.
  EXPECT_EQ(scores::findUserNumberByName(scoreFile, "NIGHT OWL"), 1);
}

TEST_F(ScoreFileTest, UserNumberByName) {
  // Seven records, five of them with the same name, so a name that is not found gets 8, the place
  // after the last.
  writeScores(kNightOwl + kDarkKnight + kDante + kNightOwl + kNightOwl + kNightOwl + kNightOwl);
  struct Case {
    const char* name;
    std::int16_t number;
  } cases[] = {
      {"DANTE ALIGHIERI", 3},
      {"NIGHT OWL", 1},  // the first of several
      {"Dark Knight", 2},
      {"A New Caller", 8},
      {"dante alighieri", 8},  // case counts
      {"DANTE", 8},
      {"", 8},
      // As the name is stored: its first 16 bytes, without trailing blanks.
      {"DANTE ALIGHIERI ", 3},
      {"DANTE ALIGHIERI OF FLORENCE", 3},
  };
  for (const Case& c : cases) {
    // The comparison is between whole stored names: "DANTE" alone does not match. The longer form
    // does, as its first 16 characters end in a blank that is dropped.
    EXPECT_EQ(scores::findUserNumberByName(scoreFile, c.name), c.number) << '"' << c.name << '"';
  }
}

TEST_F(ScoreFileTest, UserNumberWithoutAScoreFileIsOneAndCreatesNothing) {
  EXPECT_EQ(scores::findUserNumberByName(scoreFile, "DANTE ALIGHIERI"), 1);
  EXPECT_FALSE(fs::exists(scoreFile));
}

TEST_F(ScoreFileTest, DorinfoCallerGetsTheNumberOfTheirRecord) {
  struct Case {
    std::string scores;
    std::int16_t userNumber;
  } cases[] = {{kNightOwl + kDarkKnight + kDante, 3}, {kNightOwl, 2}, {"", 1}};
  for (const Case& c : cases) {
    testing::TestDoor fresh;
    fresh.door.session.qbbsOption = true;
    fresh.door.homeDirectory = home;
    // The records have to be written before the drop file is loaded, because the loader calls the
    // lookup below to number the caller.
    writeScores(c.scores);
    door::loadDropFile(
        fresh.door, {fs::path(GAX_TEST_FIXTURES) / "dropfiles" / "enigma", std::nullopt},
        [&](std::string_view name) { return scores::findUserNumberByName(scoreFile, name); },
        [](const door::DoorSession&) {});
    EXPECT_EQ(fresh.door.session.userName, "DANTE ALIGHIERI");
    // The caller's own record is third in the first row. In the others they have none and get the
    // place after the last record, 2 or 1.
    EXPECT_EQ(fresh.door.session.userNumber, c.userNumber);
  }
}

// Nodes of one board ending games at the same moment: every game is counted once, and
// no caller ends up with two records.
TEST_F(ScoreFileTest, NodesRecordingAtOnceLoseAndDuplicateNothing) {
  constexpr int kNodes = 6;
  constexpr int kGamesEach = 40;
  // The shared number lies outside the range from 100 that the nodes use for themselves, so no
  // node can hit the shared record by accident.
  constexpr std::int16_t kSharedCaller = 1;
  everyProcessSucceeds(kNodes, [&](int node) {
    bool allStored = true;
    for (int game = 0; game < kGamesEach; ++game) {
      // Node n stores the values 40n to 40n + 39. The highest overall is 239, from the last game
      // of node 5.
      auto count = static_cast<std::int16_t>(node * kGamesEach + game);
      allStored &= scores::storeResult(scoreFile, kSharedCaller, "Shared", count);
      allStored &= scores::storeResult(scoreFile, static_cast<std::int16_t>(100 + node),
                                       "Node " + std::to_string(node), count);
    }
    return allStored;
  });

  std::string scores = readScores();
  // One record for each of the six nodes and one for the shared caller.
  ASSERT_EQ(scores.size(), 28U * (kNodes + 1));
  std::map<std::int32_t, ScoreRecord> byNumber;
  for (std::size_t at = 0; at < scores.size(); at += 28) {
    ScoreRecord r = scores::decodeScoreRecord(scores.substr(at, 28));
    EXPECT_TRUE(byNumber.emplace(r.userNumber, r).second) << "two records for " << r.userNumber;
  }
  // Checked before the map is indexed, because indexing a missing key would add an empty record
  // and hide the cause.
  ASSERT_TRUE(byNumber.contains(kSharedCaller));
  // 6 nodes with 40 games each make 240, and every lost update would take one off that.
  EXPECT_EQ(byNumber[kSharedCaller].gamesPlayed, kNodes * kGamesEach);
  EXPECT_EQ(byNumber[kSharedCaller].highScore, kNodes * kGamesEach - 1);
  for (int node = 0; node < kNodes; ++node) {
    const ScoreRecord& own = byNumber[100 + node];
    EXPECT_EQ(own.gamesPlayed, kGamesEach);
    EXPECT_EQ(own.highScore, node * kGamesEach + kGamesEach - 1);
    EXPECT_EQ(own.handle, scores::makeHandle("Node " + std::to_string(node)));
  }
}

}  // namespace
}  // namespace gax
