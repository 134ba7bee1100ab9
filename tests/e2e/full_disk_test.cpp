// The real gax on a full disk: a new caller's record that needs a page the file system
// cannot give goes unrecorded, the log says so, and the score file is left exactly as
// it was, so that the next record lands where it belongs.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "doubles/file_contents.h"
#include "doubles/full_file_system.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

constexpr std::size_t kScoreRecordLength = 28;
// 146 records are 4088 bytes: the 147th crosses into a second page.
constexpr int kRecordsInAPage = 146;

void putNumber(std::string& record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<char>(value >> (8 * i));
}

// Callers 2 and up, so that the local session's user 1 is a new caller.
std::string otherCallersRecords() {
  std::string records;
  for (int number = 1; number <= kRecordsInAPage; ++number) {
    std::string record(kScoreRecordLength, ' ');
    putNumber(record, 0, 10);
    putNumber(record, 4, static_cast<std::uint32_t>(number + 1));
    putNumber(record, 8, 1);
    records += record;
  }
  return records;
}

TEST(FullDisk, RecordThatFindsNoRoomLeavesTheScoreFileByteForByte) {
  testing::FullFileSystem disk(3);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const std::string records = otherCallersRecords();
  const std::string earlierLog = "261224 10:00:00 an earlier line\r\n";
  ASSERT_TRUE(disk.addFile("gaxscore.dat", records));
  // The log has a page of its own already, with room in it for the line to come.
  ASSERT_TRUE(disk.addFile("bbs.log", earlierLog));
  ASSERT_TRUE(disk.fillUp());

  GaxRun run(disk.path());
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  run.typeKeys(screen, "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                            "the first move prompt"));
  run.typeKeys(screen, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(screen); }, "the result"));
  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game"));
  run.typeKeys(screen, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));

  EXPECT_EQ(testing::fileContents(disk.path() / "gaxscore.dat"), records) << "the file as it was";
  const std::string logged = testing::fileContents(disk.path() / "bbs.log");
  EXPECT_TRUE(logged.starts_with(earlierLog)) << logged;
  EXPECT_NE(logged.find(" Game of Local User (user 1) not recorded in gaxscore.dat: No space "
                        "left on device\r\n"),
            std::string::npos)
      << logged;
}

}  // namespace
}  // namespace gax::e2e
