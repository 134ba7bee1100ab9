// The real gax maintaining the score file from the command line, and reading it: one
// read of the file for a bulletin or a list, however many records it holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/score_record_bytes.h"
#include "doubles/temp_directory.h"
#include "e2e/command_support.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::kDarkKnight;
using testing::kNightOwl;

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A door directory one level below a scratch root, so that a file written outside it
// shows.
class ScoreCommandTest : public ::testing::Test {
 protected:
  ScoreCommandTest() : door(root.path() / "door") {
    fs::create_directory(door);
    writeFile(door / "gaxscore.dat", kNightOwl + kDarkKnight);
  }
  CommandResult gax(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), GAX_BINARY);
    return runCommand(arguments, door);
  }
  testing::TempDirectory root;
  fs::path door;
};

TEST_F(ScoreCommandTest, EachCommandSaysWhatItDidOrWhyNot) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string says;  // on standard output for status 0, else on standard error
  } cases[] = {
      {{"--scores=list"}, 0, "     2 Dark Knight           -2           47   10000\n"},
      {{"--SCORES=LIST", "--json"}, 0, "\"name\": \"NIGHT OWL\""},
      {{"--scores=json"}, 0, "\"userNumber\": -2"},
      {{"--scores=rename", "Nobody", "Somebody"}, 1, "no caller named \"Nobody\""},
      {{"--scores=remove", "--user=77"}, 1, "no caller with user number 77"},
      {{"--scores=rename", "NIGHT OWL", "Bad\x1b[2J"}, 1, "control character"},
      {{"--scores=rename", "NIGHT OWL", std::string(100, 'x')}, 1, "100 characters long"},
      {{"--scores=rename", "NIGHT OWL"}, 1, "needs the caller's name"},
      {{"--scores=season", "../up"}, 1, "may hold only letters"},
      {{"--scores=season", "a/b"}, 1, "may hold only letters"},
      {{"--scores=season", ".."}, 1, "may hold only letters"},
      {{"--scores=bogus"}, 1, "unknown score command"},
      {{"--scores=list", "--user=x"}, 1, "--user needs a user number"},
      // A name in UTF-8, as a shell gives it, is kept in code page 437.
      {{"--scores=rename", "--user=5", "Día Owl"}, 0, "record 1 \"NIGHT OWL\" is now \"Día Owl\""},
      {{"--scores=list"}, 0, "     1 Día Owl                5           30       2\n"},
      {{"--scores=remove", "Dark Knight"}, 0, "record 2 \"Dark Knight\" (user -2) removed"},
      {{"--scores=remove", "Dark Knight"}, 1, "no caller named \"Dark Knight\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    const CommandResult result = gax(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.error;
    const std::string& where = c.status == 0 ? result.out : result.error;
    EXPECT_NE(where.find(c.says), std::string::npos) << where;
  }
  EXPECT_EQ(testing::fileContents(door / "gaxscore.dat"),
            "\x1e\x00\x00\x00\x05\x00\x00\x00\x02\x00\x00\x00"s +
                "D\xa1"
                "a Owl         " +
                std::string(28, '\0'));
  EXPECT_EQ(namesIn(root.path()), std::set<std::string>{"door"});
  EXPECT_EQ(namesIn(door), std::set<std::string>{"gaxscore.dat"});
}

TEST_F(ScoreCommandTest, SeasonKeepsTheOldTableAndItsBulletinsAndStartsAnEmptyOne) {
  const fs::path bulletins = root.path() / "bulletins";
  fs::create_directory(bulletins);
  const auto inBulletinDirectory = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"/usr/bin/env", "GAX_BULLETINS=" + bulletins.string(), GAX_BINARY});
    return runCommand(arguments, door);
  };
  ASSERT_EQ(gax({"--bulletin=ascii", "--output=" + (bulletins / "gaxtop.asc").string()}).status, 0);
  const std::string oldBulletin = testing::fileContents(bulletins / "gaxtop.asc");
  ASSERT_NE(oldBulletin.find("Dark Knight"), std::string::npos);

  const CommandResult closed = inBulletinDirectory({"--scores=season", "2026-12"});
  ASSERT_EQ(closed.status, 0) << closed.error;
  EXPECT_EQ(testing::fileContents(door / "gaxscore-2026-12.dat"), kNightOwl + kDarkKnight);
  EXPECT_FALSE(fs::exists(door / "gaxscore.dat"));
  EXPECT_EQ(testing::fileContents(bulletins / "gaxtop-2026-12.asc"), oldBulletin);
  const std::string newBulletin = testing::fileContents(bulletins / "gaxtop.asc");
  EXPECT_NE(newBulletin.find("GAX High Scores"), std::string::npos);
  EXPECT_EQ(newBulletin.find("Dark Knight"), std::string::npos);

  // Once more under the same name: refused, the kept season as it was.
  writeFile(door / "gaxscore.dat", kNightOwl);
  const CommandResult again = inBulletinDirectory({"--scores=season", "2026-12"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.error.find("is there already"), std::string::npos) << again.error;
  EXPECT_EQ(testing::fileContents(door / "gaxscore-2026-12.dat"), kNightOwl + kDarkKnight);
  EXPECT_EQ(testing::fileContents(door / "gaxscore.dat"), kNightOwl);
  // Without a name, the season is the year and month.
  const CommandResult monthly = gax({"--scores=season"});
  EXPECT_EQ(monthly.status, 0) << monthly.error;
  EXPECT_NE(monthly.out.find("is now gaxscore-20"), std::string::npos) << monthly.out;
  EXPECT_EQ(gax({"--scores=season"}).status, 1) << "no score file to close";
}

std::string manyRecords(int count) {
  std::string many;
  for (int i = 0; i < count; ++i) many += i % 2 == 0 ? kNightOwl : kDarkKnight;
  return many;
}

// The read system calls on the score file's descriptor in a log of `strace -y`.
int scoreFileReads(const fs::path& log) {
  std::istringstream lines(testing::fileContents(log));
  int reads = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("gaxscore.dat>") != std::string::npos) ++reads;
  }
  return reads;
}

constexpr const char* kReadCalls = "trace=read,pread64,readv,preadv,preadv2";

// Counted from outside: every read system call strace sees on the score file's
// descriptor. One read of the whole file is the bound; a read a record would be 2000.
TEST_F(ScoreCommandTest, BulletinsAndTheListReadTheScoreFileOnce) {
  constexpr int kRecords = 2000;
  writeFile(door / "gaxscore.dat", manyRecords(kRecords));
  const std::vector<std::vector<std::string>> commands = {
      {"--bulletin=ansi"}, {"--bulletin=ascii"}, {"--bulletin=utf8"},
      {"--bulletin=json"}, {"--scores=list"},    {"--scores=json"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const fs::path log = root.path() / "strace.log";
    std::vector<std::string> arguments = {"/usr/bin/strace", "-f", "-qq", "-y", "-o", log.string(),
                                          "-e", "trace=read,pread64,readv,preadv,preadv2",
                                          // The leak checker cannot run under a tracer.
                                          "-E", "ASAN_OPTIONS=detect_leaks=0", GAX_BINARY};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const CommandResult result = runCommand(arguments, door);
    ASSERT_EQ(result.status, 0) << result.error;
    ASSERT_NE(result.out.find("Dark Knight"), std::string::npos);
    EXPECT_EQ(scoreFileReads(log), 1) << testing::fileContents(log).substr(0, 2000);
  }
}

// The same inside a session, with strace attached to the running door: the scoreboard
// (V) reads the file once, and so does the recording of a game (the caller's record
// found in one read under the exclusive lock).
TEST(ScoreReads, TheScoreboardAndARecordedGameReadTheScoreFileOnceEach) {
  GaxRun run;
  run.addFile("gaxscore.dat", manyRecords(2000));
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  const fs::path log = run.directory() / "strace.log";
  int reads = -1;
  {
    BackgroundCommand tracer({"/usr/bin/strace", "-f", "-qq", "-y", "-o", log.string(), "-e",
                              kReadCalls, "-p", std::to_string(run.pid())},
                             run.directory());
    ASSERT_TRUE(tracer.started());
    ASSERT_TRUE(run.waitUntil(
        [&] {
          const std::string status =
              testing::fileContents("/proc/" + std::to_string(run.pid()) + "/status");
          return status.find("TracerPid:\t0\n") == std::string::npos;
        },
        "strace attached"));
    run.typeKeys(screen, "v");
    ASSERT_TRUE(run.waitForText(screen, "<Press Any KEY>"));
    EXPECT_EQ(occurrences(run.localBytes(), "NIGHT OWL"), 1000);
    run.typeKeys(screen, " ");
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu again"));
    run.typeKeys(screen, "c");
    ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                              "the first move prompt"));
    run.typeKeys(screen, "q");
    ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(screen); }, "the result"));
    run.typeKeys(screen, " ");
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game"));
  }  // strace detaches here and has written its log
  reads = scoreFileReads(log);
  EXPECT_EQ(reads, 2) << testing::fileContents(log).substr(0, 2000);
  EXPECT_EQ(fs::file_size(run.directory() / "gaxscore.dat"), 2001u * 28u)
      << "the game was recorded";
  run.typeKeys(screen, "Q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

}  // namespace
}  // namespace gax::e2e
