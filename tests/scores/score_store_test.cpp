// The score file's record format and its locked storage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "doubles/score_record_bytes.h"
#include "scores/allocation_count_support.h"
#include "scores/score_record.h"
#include "scores/score_store.h"

namespace gax::scores {

void PrintTo(const ScoreRecord& r, std::ostream* out) {
  *out << "{" << r.highScore << ", " << r.userNumber << ", " << r.gamesPlayed << ", \"" << r.handle
       << "\"}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::kDarkKnight;
using testing::kNightOwl;

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

TEST(ScoreRecordFormat, LittleEndianNumbersAndABlankPaddedHandle) {
  EXPECT_EQ(encodeScoreRecord({30, 5, 2, "NIGHT OWL"}), kNightOwl);
  EXPECT_EQ(encodeScoreRecord({47, -2, 10000, "Dark Knight"}), kDarkKnight);
  EXPECT_EQ(decodeScoreRecord(kDarkKnight), (ScoreRecord{47, -2, 10000, "Dark Knight     "}));
  EXPECT_EQ(encodeScoreRecord({0, 0, 0, "A Name Of Twenty Chars"}).substr(12), "A Name Of Twenty");
}

TEST(ScoreRecordFormat, RecordCutShortReadsAsZerosAndBlanks) {
  EXPECT_EQ(decodeScoreRecord(kNightOwl.substr(0, 14)), (ScoreRecord{30, 5, 2, "NI" + blanks(14)}));
  EXPECT_EQ(decodeScoreRecord(kNightOwl.substr(0, 5)), (ScoreRecord{30, 5, 0, blanks(16)}));
  EXPECT_EQ(decodeScoreRecord(""), (ScoreRecord{0, 0, 0, blanks(16)}));
}

// The handle is the field's 16 bytes, whatever they are made from, every byte value kept;
// compared with text, it is equal only to all 16 of them.
TEST(ScoreRecordFormat, HandleIsTheFieldsSixteenBytesWhateverItIsMadeFrom) {
  struct Case {
    std::string name;
    std::string held;
  } cases[] = {
      {"", blanks(16)},
      {"Ada", "Ada" + blanks(13)},
      {"Exactly16Letters", "Exactly16Letters"},
      {"A Name Of Twenty Chars", "A Name Of Twenty"},
      {"\0\x01\xff\x82 end"s, "\0\x01\xff\x82 end"s + blanks(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    const Handle handle(c.name);
    EXPECT_EQ(handle.view(), c.held);
    EXPECT_TRUE(handle == c.held);
    EXPECT_EQ(handle == c.name, c.name == c.held) << "compared as if padded";
    const std::string bytes = encodeScoreRecord({1, 2, 3, handle});
    EXPECT_EQ(bytes.substr(12), c.held);
    EXPECT_EQ(decodeScoreRecord(bytes).handle, handle);
  }
}

TEST(ScoreRecordFormat, CountRoundsHalfARecordToEven) {
  struct Case {
    std::uintmax_t length;
    std::int16_t count;
  } cases[] = {{0, 0},
               {13, 0},
               {14, 0},
               {15, 1},
               {27, 1},
               {28, 1},
               {41, 1},
               {42, 2},
               {43, 2},
               {70, 2},
               {98, 4},
               {84, 3},
               {28 * 32767, 32767},
               {28 * 40000, 32767}};
  for (const Case& c : cases) EXPECT_EQ(scoreRecordCount(c.length), c.count) << c.length;
}

TEST(ScoreRecordFormat, OnlyTwentyEightZeroBytesAreAVacantPlace) {
  struct Case {
    std::string bytes;
    bool vacant;
  } cases[] = {
      {std::string(28, '\0'), true},
      {encodeScoreRecord({0, 0, 0, ""}), false},  // a blank handle is a caller's
      {std::string(27, '\0'), false},             // cut short by the end of the file
      {std::string(27, '\0') + "A", false},
      {kNightOwl, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isVacant(c.bytes), c.vacant) << c.bytes.size();
  EXPECT_EQ(vacantRecordBytes(), std::string(28, '\0'));
  EXPECT_FALSE(recordBelongsTo(decodeScoreRecord(vacantRecordBytes()), CallerKey{0, std::nullopt}));
  EXPECT_FALSE(recordBelongsTo(decodeScoreRecord(vacantRecordBytes()), CallerKey{0, ""}));
}

TEST(ScoreFileBytes, PlacesAreCountedAsTheFileLengthCountsThem) {
  const std::string file = kNightOwl + kDarkKnight.substr(0, 15);
  const std::vector<std::string_view> places = recordBytesOf(file);
  ASSERT_EQ(places.size(), 2U);
  EXPECT_EQ(places[0], kNightOwl);
  EXPECT_EQ(places[1], kDarkKnight.substr(0, 15));
  EXPECT_EQ(decodeScoreRecord(places[1]), (ScoreRecord{47, -2, 10000, "Dar" + blanks(13)}));
  EXPECT_EQ(recordBytesOf(kNightOwl + kDarkKnight.substr(0, 13)).size(), 1U);
  EXPECT_TRUE(recordBytesOf("").empty());
}

class ScoreStoreTest : public ::testing::Test {
 protected:
  ScoreStoreTest() {
    std::string pattern = (fs::temp_directory_path() / "gax-scores-XXXXXX").string();
    home = mkdtemp(pattern.data());
    scoreFile = home / "gaxscore.dat";
  }
  ~ScoreStoreTest() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  void writeScores(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string readScores(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path home;
  fs::path scoreFile;
};

// A full file is read with a few allocations, whatever its records hold: none of them
// per record (a name kept on the heap was 32767 of them).
TEST_F(ScoreStoreTest, FullFileIsReadWithoutAnAllocationPerRecord) {
  constexpr int kFullFile = 32767;
  constexpr std::size_t kFewAllocations = 100;
  std::string bytes;
  for (int i = 0; i < kFullFile; ++i) {
    bytes += encodeScoreRecord({i % 50, i + 1, 1, "Sixteen letters " + std::to_string(i)});
  }
  writeScores(scoreFile, bytes);
  const std::size_t before = testing::allocationsSoFar();
  const std::vector<ScoreRecord> records = readScoreRecords(scoreFile);
  const std::size_t afterRead = testing::allocationsSoFar();
  const std::optional<ScoreSnapshot> snapshot = ScoreSnapshot::take(scoreFile);
  const std::size_t afterSnapshot = testing::allocationsSoFar();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kFullFile));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->records(), records);
  EXPECT_EQ(records.back().handle, "Sixteen letters ");
  EXPECT_LT(afterRead - before, kFewAllocations);
  EXPECT_LT(afterSnapshot - afterRead, kFewAllocations);
}

// A removed caller's place stays where it was: the callers after it keep their record
// numbers (the league's journal names records by them), and no one is given it.
TEST_F(ScoreStoreTest, VacantPlaceIsShownToNoOneAndKeepsTheNumbersAfterIt) {
  writeScores(scoreFile, kNightOwl + vacantRecordBytes() + kDarkKnight);
  EXPECT_EQ(
      readScoreRecords(scoreFile),
      (std::vector<ScoreRecord>{decodeScoreRecord(kNightOwl), decodeScoreRecord(kDarkKnight)}));
  std::optional<ScoreSnapshot> snapshot = ScoreSnapshot::take(scoreFile);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->records().size(), 2U);
  EXPECT_EQ(snapshot->lengthInBytes(), 3 * kScoreRecordLength);
  snapshot.reset();

  EXPECT_EQ(findUserNumberByName(scoreFile, "Dark Knight"), 3);
  EXPECT_EQ(findUserNumberByName(scoreFile, ""), 4);
  ASSERT_TRUE(storeResult(scoreFile, -2, "Dark Knight", 50));
  ASSERT_TRUE(storeResult(scoreFile, 0, "", 7));  // user 0 is not the vacant place's
  const std::string bytes = readScores(scoreFile);
  ASSERT_EQ(bytes.size(), 4 * kScoreRecordLength);
  EXPECT_EQ(bytes.substr(28, 28), vacantRecordBytes());
  EXPECT_EQ(decodeScoreRecord(bytes.substr(56, 28)),
            (ScoreRecord{50, -2, 10001, kDarkKnight.substr(12)}));
  EXPECT_EQ(decodeScoreRecord(bytes.substr(84, 28)), (ScoreRecord{7, 0, 1, blanks(16)}));
}

TEST_F(ScoreStoreTest, SnapshotOfAMissingFileIsEmptyAndCreatesNothing) {
  std::optional<ScoreSnapshot> snapshot = ScoreSnapshot::take(scoreFile);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->records().empty());
  EXPECT_FALSE(fs::exists(scoreFile));
  bool missing = false;
  std::string whyNot;
  EXPECT_FALSE(LockedScoreFile::openExisting(scoreFile, &whyNot, &missing));
  EXPECT_TRUE(missing);
  EXPECT_FALSE(fs::exists(scoreFile));
}

// A node that opened the score file just before the sysop closed the season waits for
// the lock on the file that is now the old season's: its game belongs to the new one.
TEST_F(ScoreStoreTest, GameWaitingForTheLockOfAFileRenamedAwayGoesToTheNewFile) {
  writeScores(scoreFile, kNightOwl);
  const fs::path oldSeason = home / "gaxscore-2026-12.dat";
  std::optional<LockedScoreFile> held = LockedScoreFile::open(scoreFile);
  ASSERT_TRUE(held);
  bool stored = false;
  std::thread node([&] { stored = storeResult(scoreFile, 5, "NIGHT OWL", 12); });
  // Long enough for the node to be waiting; were it not yet, it would find the new
  // file at once, and the outcome must be the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fs::rename(scoreFile, oldSeason);
  held.reset();
  node.join();
  EXPECT_TRUE(stored);
  EXPECT_EQ(readScores(oldSeason), kNightOwl);
  EXPECT_EQ(readScores(scoreFile), encodeScoreRecord({12, 5, 1, "NIGHT OWL"}));
}

}  // namespace
}  // namespace gax::scores
