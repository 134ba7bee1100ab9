/*
 * Counts games per caller and day through countGameToday on a real file in a temporary directory,
 * checking both the results and the bytes left behind. The file is a run of fixed-length text
 * records holding a date, a name and a right-aligned count. Each test gets its own file, and the
 * fixture's count() treats Unknown as a failure.
 */
#include "frontend/daily_games.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using frontend::countGameToday;
using frontend::DailyGame;

constexpr std::chrono::milliseconds kWait{2000};

class DailyGames : public ::testing::Test {
 protected:
  DailyGame count(std::string_view date, std::string_view name, std::int64_t limit) {
    std::string whyNot;
    const DailyGame result = countGameToday(file_, date, name, limit, &whyNot, kWait);
    EXPECT_NE(result, DailyGame::Unknown) << whyNot;
    return result;
  }
  // Whole records in the file; file_size throws while there is no file, so a count has to come
  // first.
  std::uintmax_t lines() const { return fs::file_size(file_) / frontend::kDailyRecordLength; }

  testing::TempDirectory dir_;
  // Built from dir_, which therefore has to be declared before it.
  fs::path file_ = dir_.path() / "gaxdaily.dat";
};

TEST_F(DailyGames, ACallerPlaysTheLimitAndNoMoreThatDay) {
  EXPECT_EQ(count("01-02-2027", "Ann Lee", 2), DailyGame::Counted);
  EXPECT_EQ(count("01-02-2027", "ANN LEE", 2), DailyGame::Counted);  // any case: one caller
  EXPECT_EQ(count("01-02-2027", "ann lee", 2), DailyGame::LimitReached);
  EXPECT_EQ(count("01-02-2027", "Bob", 2), DailyGame::Counted);      // another caller's own count
  // Takes over the first line left from the day before, Ann's own, and starts again at 1; Bob's
  // line keeps its old date.
  EXPECT_EQ(count("01-03-2027", "Ann Lee", 2), DailyGame::Counted);  // a new day
  EXPECT_EQ(testing::fileContents(file_).substr(0, 2 * frontend::kDailyRecordLength),
            "01-03-2027 Ann Lee                            1\n"
            "01-02-2027 Bob                                1\n");
}

TEST_F(DailyGames, AnEarlierDaysLinesAreTakenOverSoTheFileStaysSmall) {
  for (const char* name : {"A", "B", "C"}) count("01-02-2027", name, 5);
  for (const char* name : {"D", "E"}) count("01-03-2027", name, 5);
  EXPECT_EQ(lines(), 3u);
  // D and E took two of the three old lines, F takes the last, and only G makes the file grow to
  // four.
  count("01-03-2027", "F", 5);
  count("01-03-2027", "G", 5);
  EXPECT_EQ(lines(), 4u);
}

TEST_F(DailyGames, ALongOrOddNameIsKeptOnItsOwnLine) {
  const std::string longName(100, 'N');
  EXPECT_EQ(count("01-02-2027", longName, 1), DailyGame::Counted);
  EXPECT_EQ(count("01-02-2027", longName, 1), DailyGame::LimitReached);
  EXPECT_EQ(count("01-02-2027", "Evil\nName\x1b[2J", 1), DailyGame::Counted);
  const std::string text = testing::fileContents(file_);
  ASSERT_EQ(text.size(), 2 * frontend::kDailyRecordLength);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text[frontend::kDailyRecordLength - 1], '\n');
  EXPECT_EQ(text.find('\n'), frontend::kDailyRecordLength - 1);  // no line end in a name
}

// Callers on several nodes counted at the same moment: every game is counted once.
TEST_F(DailyGames, GamesCountedOnSeveralNodesAtOnceAreAllKept) {
  constexpr int kNodes = 6;
  constexpr int kGamesEach = 40;
  std::vector<std::thread> nodes;
  for (int node = 0; node < kNodes; ++node) {
    nodes.emplace_back([this] {
      for (int game = 0; game < kGamesEach; ++game) {
        std::string whyNot;
        // The limit is far above the 240 games played, so none is refused for it; a lost update
        // would show as a lower total below.
        countGameToday(file_, "01-02-2027", "Shared Name", 10'000, &whyNot, kWait);
      }
    });
  }
  for (std::thread& node : nodes) node.join();
  const std::string text = testing::fileContents(file_);
  ASSERT_EQ(text.size(), frontend::kDailyRecordLength);
  EXPECT_EQ(std::stoi(text.substr(43, 4)), kNodes * kGamesEach);
}

TEST_F(DailyGames, ACountThatCannotBeKeptSaysWhy) {
  // A directory where the file belongs makes counting fail; count() would report that Unknown as
  // an error, hence the direct call.
  fs::create_directory(file_);
  std::string whyNot;
  EXPECT_EQ(countGameToday(file_, "01-02-2027", "A", 1, &whyNot, kWait), DailyGame::Unknown);
  EXPECT_FALSE(whyNot.empty());
}

}  // namespace
}  // namespace gax
