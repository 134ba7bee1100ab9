// The bulletin files the door and --output write, made as they are written: many blocks
// of them byte for byte the text made whole, and a disk that fills up on the way
// leaves every old file as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/full_file_system.h"
#include "doubles/temp_directory.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_data.h"
#include "frontend/bulletin_output.h"
#include "scores/score_record.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using frontend::BulletinData;

// Enough callers for the JSON and HTML forms to take a dozen blocks or more.
constexpr int kManyCallers = 6000;

// Names that both JSON and HTML escape, code page 437 letters and control bytes among
// them, and ties on the high score.
BulletinData manyCallers() {
  BulletinData data{"Top \"<callers>\" \x82", {}};
  for (int i = 0; i < kManyCallers; ++i) {
    data.records.push_back(
        {i % 40, i + 1, 1 + i % 7, scores::makeHandle("C\x82\"<&>\\\x07" + std::to_string(i))});
  }
  return data;
}

TEST(BulletinFile, EveryFormMadeAsItIsWrittenIsTheWholeText) {
  const BulletinData data = manyCallers();
  testing::TempDirectory directory;
  for (const frontend::BulletinFormatName& file : frontend::kBulletinFormats) {
    SCOPED_TRACE(file.fileName);
    const fs::path path = directory.path() / file.fileName;
    std::ofstream(path, std::ios::binary) << std::string(3 * kManyCallers, '?');
    std::string whyNot;
    ASSERT_TRUE(frontend::writeBulletinFile(path, data, file.format,
                                            frontend::BulletinTable::Scores, &whyNot))
        << whyNot;
    const std::string whole = renderBulletin(data, file.format);
    const std::string written = testing::fileContents(path);
    EXPECT_EQ(written.size(), whole.size());
    EXPECT_TRUE(written == whole) << "a block was cut, repeated or left out";
  }
  ASSERT_GT(renderBulletin(data, frontend::BulletinFormat::Html).size(),
            10 * frontend::BlockOutput::kBlockBytes)
      << "the table no longer takes many blocks";
}

std::string quotedForRegex(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

// A small tmpfs that the text forms fit and the JSON and HTML forms, a megabyte each,
// do not: the disk fills up after their first blocks.
TEST(BulletinFile, DiskFullPartWayLeavesTheOldFileWholeAndNoTemporaryFile) {
  constexpr std::size_t kPages = 32;
  testing::FullFileSystem disk(kPages);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const std::string yesterday = "yesterday's bulletin";
  for (const frontend::BulletinFormatName& file : frontend::kBulletinFormats) {
    ASSERT_TRUE(disk.addFile(file.fileName, yesterday));
  }
  const BulletinData data = manyCallers();
  ASSERT_GT(renderBulletin(data, frontend::BulletinFormat::Json).size(),
            kPages * testing::FullFileSystem::kPageSize);

  const std::optional<std::string> failure = frontend::writeBulletinFiles(disk.path(), data);
  ASSERT_TRUE(failure);
  const auto cutShort = [&disk](const std::string& name) {
    return quotedForRegex(name + ": cannot write " + (disk.path() / ("." + name + ".")).string()) +
           "[A-Za-z0-9]{6}: No space left on device";
  };
  EXPECT_TRUE(std::regex_match(
      *failure, std::regex(cutShort("gaxtop.json") + "; " + cutShort("gaxtop.html"))))
      << *failure;
  for (const char* name : {"gaxtop.json", "gaxtop.html"}) {
    EXPECT_EQ(testing::fileContents(disk.path() / name), yesterday) << name;
  }
  EXPECT_EQ(testing::fileContents(disk.path() / "gaxtop.asc"),
            renderBulletin(data, frontend::BulletinFormat::Ascii));
  EXPECT_EQ(testing::fileNamesIn(disk.path()),
            (std::set<std::string>{"gaxtop.ans", "gaxtop.asc", "gaxtop.html", "gaxtop.json",
                                   "gaxtop.txt"}))
      << "a temporary file was left behind";
}

}  // namespace
}  // namespace gax
