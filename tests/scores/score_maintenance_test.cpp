// The sysop's maintenance of the score file: each command's choice of caller, its
// refusals, and each one while nodes record games into the same file.
#include "scores/score_maintenance.h"

#include <gtest/gtest.h>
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

#include "scores/score_store.h"

namespace gax::scores {
namespace {

namespace fs = std::filesystem;

// The fields are high score, user number, games played and handle. The two owls share a name but
// not a number, so a name alone cannot choose between them; the knight's number is negative to
// show that such numbers work too.
const ScoreRecord kOwl{30, 5, 2, "NIGHT OWL"};
const ScoreRecord kKnight{47, -2, 10000, "Dark Knight"};
const ScoreRecord kOtherOwl{12, 9, 1, "NIGHT OWL"};

// Records follow each other without separators, 28 bytes each, so the third one starts at byte 56.
std::string bytesOf(const std::vector<ScoreRecord>& records) {
  std::string bytes;
  for (const ScoreRecord& record : records) bytes += encodeScoreRecord(record);
  return bytes;
}

class ScoreMaintenanceTest : public ::testing::Test {
 protected:
  ScoreMaintenanceTest() {
    std::string pattern = (fs::temp_directory_path() / "gax-maintenance-XXXXXX").string();
    home = mkdtemp(pattern.data());
    // Only the path is set here; a test that needs a score file writes it, and the others start
    // without one.
    scoreFile = home / "gaxscore.dat";
  }
  ~ScoreMaintenanceTest() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  // Replaces the whole file, so each case of a loop can start from the same bytes.
  void writeScores(const std::string& bytes) {
    std::ofstream(scoreFile, std::ios::binary) << bytes;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path home;
  fs::path scoreFile;
};

TEST_F(ScoreMaintenanceTest, RenameAndRemoveChangeOnlyTheOneRecordChosen) {
  struct Case {
    const char* what;
    // Name first, then user number; either may be left out, and when both are given one record has
    // to match both.
    CallerChoice who;
    bool remove;
    bool done;
    std::string after;  // the whole file afterwards
  };
  const std::string before = bytesOf({kOwl, kKnight, kOtherOwl});
  // Only the handle differs from the original, so the comparison also proves that score, number
  // and games survive a rename.
  ScoreRecord renamedKnight = kKnight;
  renamedKnight.handle = makeHandle("Sir Knight");
  ScoreRecord renamedOwl = kOtherOwl;
  renamedOwl.handle = makeHandle("Sir Knight");
  // A removal fills the record's place with 28 zero bytes and does not shorten the file, so the
  // records after it stay where they were. "NIGHT OWL" with -2 is refused because that number is
  // the knight's, although name and number each exist.
  const Case cases[] = {
      {"rename by name",
       {"Dark Knight", {}},
       false,
       true,
       bytesOf({kOwl, renamedKnight, kOtherOwl})},
      {"rename by number", {{}, -2}, false, true, bytesOf({kOwl, renamedKnight, kOtherOwl})},
      {"rename by both", {"NIGHT OWL", 9}, false, true, bytesOf({kOwl, kKnight, renamedOwl})},
      {"a name two callers share", {"NIGHT OWL", {}}, false, false, before},
      {"name and number of two callers", {"NIGHT OWL", -2}, false, false, before},
      {"nobody of that name", {"Nobody", {}}, false, false, before},
      {"nobody of that number", {{}, 77}, false, false, before},
      {"remove by name",
       {"Dark Knight", {}},
       true,
       true,
       encodeScoreRecord(kOwl) + vacantRecordBytes() + encodeScoreRecord(kOtherOwl)},
      {"remove by both",
       {"NIGHT OWL", 5},
       true,
       true,
       vacantRecordBytes() + bytesOf({kKnight, kOtherOwl})},
      {"remove nobody", {{}, 77}, true, false, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeScores(before);
    const MaintenanceOutcome outcome =
        c.remove ? removeCaller(scoreFile, c.who) : renameCaller(scoreFile, c.who, "Sir Knight");
    EXPECT_EQ(outcome.done, c.done) << outcome.message;
    // Success and refusal alike have to tell the sysop something.
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_EQ(contents(scoreFile), c.after);
  }
  writeScores(before);
  // The refusal of a shared name lists the numbers that carry it, so the sysop can choose again by
  // number.
  const MaintenanceOutcome shared = renameCaller(scoreFile, {"NIGHT OWL", {}}, "x");
  EXPECT_NE(shared.message.find("user numbers 5, 9"), std::string::npos) << shared.message;
}

TEST_F(ScoreMaintenanceTest, RefusalsWriteNothing) {
  // One owl only, so that each refusal below comes from the new name and not from an ambiguous
  // choice.
  writeScores(bytesOf({kOwl, kKnight}));
  const std::string before = contents(scoreFile);
  // Blanks alone count as empty, since a handle is padded with blanks and would look the same as
  // no name. The limit is 16 characters, and the message gives the length that was entered.
  struct Case {
    std::string newName;
    std::string says;
  } cases[] = {
      {"", "empty"},
      {"    ", "empty"},
      {"Bad\x01Name", "control"},
      {"Bad\x1b[2JName", "control"},
      {"Rub\x7fout", "control"},
      {"Seventeen chars!!", "17 characters"},
      {std::string(100, 'x'), "100 characters"},
      {"Dark Knight", "already named"},  // another caller's name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newName);
    const MaintenanceOutcome outcome = renameCaller(scoreFile, {"NIGHT OWL", {}}, c.newName);
    EXPECT_FALSE(outcome.done);
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
  }
  // One comparison after the loop is enough: had a refusal written anything, the bytes would
  // differ here.
  EXPECT_EQ(contents(scoreFile), before);
  // Sixteen characters are a whole handle.
  EXPECT_TRUE(renameCaller(scoreFile, {"NIGHT OWL", {}}, "Sixteen chars!!!").done);
}

TEST_F(ScoreMaintenanceTest, AMissingFileIsSaidAndNotCreated) {
  EXPECT_FALSE(renameCaller(scoreFile, {"NIGHT OWL", {}}, "New").done);
  EXPECT_FALSE(removeCaller(scoreFile, {"NIGHT OWL", {}}).done);
  const MaintenanceOutcome season = closeSeason(scoreFile, "2026-12");
  EXPECT_FALSE(season.done);
  EXPECT_NE(season.message.find("no season to close"), std::string::npos) << season.message;
  bool missing = false;
  std::string whyNot;
  // A missing file is no failure for a listing: it gives an empty list and sets the flag, which
  // tells it from a file without records.
  std::optional<std::vector<NumberedRecord>> listed = listRecords(scoreFile, &whyNot, &missing);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(missing);
  // Covers the whole directory, so not even a helper file may be left behind.
  EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(ScoreMaintenanceTest, SeasonNamesThatLeaveTheDoorDirectoryAreRefused) {
  // A dot is allowed inside a name, but not at its start or twice in a row. The length limit is 32
  // characters.
  struct Case {
    std::string season;
    bool allowed;
  } cases[] = {{"2026-12", true},
               {"spring_2027.b", true},
               {"", false},
               {"a/b", false},
               {"../up", false},
               {"..", false},
               {".hidden", false},
               {"a..b", false},
               {"with blank", false},
               {"tab\t", false},
               {std::string(32, 'y'), true},
               {std::string(33, 'y'), false}};
  writeScores(bytesOf({kOwl}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.season);
    EXPECT_EQ(!seasonNameProblem(c.season).has_value(), c.allowed);
    // Only refused names are tried on the file; an allowed one would move it away and spoil the
    // later cases.
    if (!c.allowed) EXPECT_FALSE(closeSeason(scoreFile, c.season).done);
  }
  // The score file is still the only entry, so no refused name produced a season file.
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
  EXPECT_EQ(contents(scoreFile), bytesOf({kOwl}));
}

TEST_F(ScoreMaintenanceTest, SeasonKeepsTheOldFileAndNeverReplacesAnOlderSeason) {
  writeScores(bytesOf({kOwl, kKnight}));
  const MaintenanceOutcome closed = closeSeason(scoreFile, "2026-12");
  ASSERT_TRUE(closed.done) << closed.message;
  EXPECT_FALSE(fs::exists(scoreFile));
  EXPECT_EQ(contents(home / "gaxscore-2026-12.dat"), bytesOf({kOwl, kKnight}));

  // Recording a game after the close creates a new score file. The caller starts afresh there with
  // 9 points and 1 game; the 30 points stay in the old season.
  ASSERT_TRUE(storeResult(scoreFile, 5, "NIGHT OWL", 9));
  const MaintenanceOutcome again = closeSeason(scoreFile, "2026-12");
  EXPECT_FALSE(again.done);
  EXPECT_EQ(contents(home / "gaxscore-2026-12.dat"), bytesOf({kOwl, kKnight}));
  EXPECT_EQ(contents(scoreFile), encodeScoreRecord({9, 5, 1, "NIGHT OWL"}));
}

// Nodes record games while the sysop works on the file: every game ends up in a record,
// in the file that holds the caller's name when the game was recorded.
class MaintenanceWhileNodesPlay : public ScoreMaintenanceTest {
 protected:
  static constexpr int kNodes = 4;
  // Each node's scores run from 1 to this number, so it is also the high score expected at the
  // end.
  static constexpr int kGamesEach = 150;

  // Each node's caller (user 100 + node) plays kGamesEach games, one recording each.
  void startNodes() {
    for (int node = 0; node < kNodes; ++node) {
      const pid_t child = fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        bool all = true;
        for (int game = 1; game <= kGamesEach; ++game) {
          // &= does not short-circuit, so a node still plays its remaining games after a failed
          // one and reports the failure in its exit status.
          all &= storeResult(scoreFile, static_cast<std::int16_t>(100 + node),
                             "Node " + std::to_string(node), static_cast<std::int16_t>(game));
        }
        // _Exit runs no destructors. A child that left normally would go on with the parent's test
        // and delete the shared directory in the fixture's destructor.
        std::_Exit(all ? 0 : 1);
      }
      children.push_back(child);
    }
  }
  void waitForNodes() {
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  // Games recorded per user number, over the files given.
  static std::map<std::int32_t, std::int32_t> gamesIn(const std::vector<fs::path>& files) {
    // A caller may have records in several files: 60 games in one and 90 in the other add up to
    // 150.
    std::map<std::int32_t, std::int32_t> games;
    for (const fs::path& file : files) {
      for (const ScoreRecord& record : readScoreRecords(file))
        games[record.userNumber] += record.gamesPlayed;
    }
    return games;
  }
  // Waits until the nodes have begun to write (a few seconds at most), so that the
  // command meets them.
  void waitForFirstGames(std::size_t recordsBefore) {
    constexpr int kMostLooks = 5000;
    // Long enough for one record more than before: with 2 records at the start, 3 * 28 = 84 bytes.
    const std::uintmax_t length = (recordsBefore + 1) * kScoreRecordLength;
    std::error_code error;
    for (int look = 0; look < kMostLooks; ++look) {
      // On an error, such as a file not yet created, file_size returns the largest possible value,
      // which would pass the length test; hence the check of error as well. When the looks run
      // out, the function returns without failing the test.
      if (fs::file_size(scoreFile, error) >= length && !error) return;
      usleep(1000);
    }
  }

  std::vector<pid_t> children;
};

TEST_F(MaintenanceWhileNodesPlay, NoGameIsLostToARenameOrARemoval) {
  writeScores(bytesOf({kOwl, kKnight}));
  startNodes();
  waitForFirstGames(2);
  // The choice is by number because the name changes with each rename, while 5 stays the same.
  EXPECT_TRUE(renameCaller(scoreFile, {{}, 5}, "Owl Renamed").done);
  EXPECT_TRUE(removeCaller(scoreFile, {"Dark Knight", {}}).done);
  for (int round = 0; round < 20; ++round) {
    // The last round is 19, an odd one, so the name left at the end is "Owl B".
    EXPECT_TRUE(renameCaller(scoreFile, {{}, 5}, round % 2 == 0 ? "Owl A" : "Owl B").done);
  }
  waitForNodes();
  const std::vector<ScoreRecord> records = readScoreRecords(scoreFile);
  // The owl and four nodes; the knight's vacant place is not among the records read.
  ASSERT_EQ(records.size(), 1U + kNodes);
  EXPECT_EQ(records[0], (ScoreRecord{30, 5, 2, makeHandle("Owl B")}));
  // Nodes may have added their records in any order, which does not matter here because all of
  // them expect the same totals.
  for (int node = 0; node < kNodes; ++node) {
    EXPECT_EQ(records[1 + node].gamesPlayed, kGamesEach) << records[1 + node].handle;
    EXPECT_EQ(records[1 + node].highScore, kGamesEach);
  }
  // The second place is still all zeros, so no node's new record was put into it.
  EXPECT_EQ(contents(scoreFile).substr(kScoreRecordLength, kScoreRecordLength),
            vacantRecordBytes());
}

TEST_F(MaintenanceWhileNodesPlay, EveryGameIsInTheOldSeasonOrTheNew) {
  startNodes();
  // There is no score file at the start, so this waits for the first node to create one and store
  // a record.
  waitForFirstGames(0);
  const MaintenanceOutcome closed = closeSeason(scoreFile, "old");
  // The children are collected before the assertion on the close, which could otherwise end the
  // test while they still write into its directory.
  waitForNodes();
  ASSERT_TRUE(closed.done) << closed.message;
  // Games are summed over both files, because the moment of the close decides how each caller's
  // 150 are divided.
  const std::map<std::int32_t, std::int32_t> games =
      gamesIn({home / "gaxscore-old.dat", scoreFile});
  ASSERT_EQ(games.size(), static_cast<std::size_t>(kNodes));
  for (const auto& [user, played] : games) EXPECT_EQ(played, kGamesEach) << "user " << user;
  // Each file holds one record a caller: none was added twice.
  for (const fs::path& file : {home / "gaxscore-old.dat", scoreFile}) {
    // The totals above would also be right if a caller's games were spread over two records of one
    // file, so repeated numbers are looked for separately.
    std::map<std::int32_t, int> seen;
    for (const ScoreRecord& record : readScoreRecords(file))
      EXPECT_EQ(++seen[record.userNumber], 1);
  }
}

}  // namespace
}  // namespace gax::scores
