/*
 * Checks reading and writing through InputFile, LineReader and OutputFile against real files in a
 * temporary directory. The tests prepare a file with writeFile or with OutputFile itself, then
 * compare bytes, lines or errno values with what was put there. LineReader works over an open
 * InputFile, so linesOf keeps that file alive while it reads. Writes are gathered, so one that
 * finds no room shows at close, which the last test provokes on a full file system.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/full_file_system.h"
#include "doubles/temp_directory.h"
#include "platform/files/input_file.h"
#include "platform/files/output_file.h"

namespace gax::platform {
namespace {

namespace fs = std::filesystem;
using files::InputFile;
using files::LineReader;
using files::OutputFile;

// The stream is a temporary that dies at the end of the statement, so the file is flushed and
// closed before the caller opens it. Old content is truncated, which lets the cases of one test
// share a path.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Larger than the reader's block and the writer's gathering, so that a line or a write
// crosses their edges.
const std::string kLongerThanABlock(200'000, 'x');

class FileClasses : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "data"; }
  testing::TempDirectory dir_;
};

TEST_F(FileClasses, ReadsAtAnOffsetExactlyOrSaysTheFileEndedFirst) {
  writeFile(file(), "0123456789");
  std::optional<InputFile> in = InputFile::open(file());
  ASSERT_TRUE(in.has_value());
  std::string bytes(4, '\0');
  EXPECT_TRUE(in->readAt(3, bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, "3456");
  // Of the ten bytes only 8 and 9 remain, so four cannot be filled: readAt refuses, while
  // readSomeAt gives 2. Past the end it gives 0, not nullopt.
  EXPECT_FALSE(in->readAt(8, bytes.data(), bytes.size())) << "two bytes short";
  EXPECT_EQ(in->readSomeAt(8, bytes.data(), bytes.size()), std::optional<std::size_t>(2));
  EXPECT_EQ(in->readSomeAt(50, bytes.data(), bytes.size()), std::optional<std::size_t>(0));
  EXPECT_TRUE(in->readAt(50, bytes.data(), 0)) << "nothing asked is nothing missing";
}

TEST_F(FileClasses, WhatIsNoRegularFileIsNotOpenedAndDoesNotWait) {
  const fs::path fifo = dir_.path() / "fifo";
  // Nothing opens the writing end, so a plain blocking open for reading would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    int error;
  } cases[] = {{fifo, EINVAL}, {dir_.path(), EISDIR}, {dir_.path() / "missing", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    int error = 0;
    EXPECT_FALSE(InputFile::open(c.path, &error).has_value());
    EXPECT_EQ(error, c.error);
    if (c.error == ENOENT) continue;  // a missing file is made by a write
    error = 0;
    EXPECT_FALSE(OutputFile::open(c.path, OutputFile::From::End, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

struct Line {
  std::string text;
  // True when a newline ended the line, false when the end of the file cut it off.
  bool whole;
  friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> linesOf(const fs::path& path, std::uint64_t offset) {
  std::optional<InputFile> in = InputFile::open(path);
  EXPECT_TRUE(in.has_value());
  // ASSERT_TRUE cannot be used in a function that returns a value, so an empty optional is caught
  // by hand before it is dereferenced.
  if (!in) return {};
  LineReader reader(*in, offset);
  std::vector<Line> lines;
  Line line;
  while (reader.next(line.text, line.whole)) lines.push_back(line);
  EXPECT_FALSE(reader.failed());
  return lines;
}

TEST_F(FileClasses, LinesComeWithoutTheirEndAndTheLastMayBeCutShort) {
  struct Case {
    std::string text;
    std::uint64_t offset;
    std::vector<Line> lines;
  } cases[] = {
      {"", 0, {}},
      {"\n", 0, {{"", true}}},
      {"a\nb\n", 0, {{"a", true}, {"b", true}}},
      {"a\n\nb", 0, {{"a", true}, {"", true}, {"b", false}}},
      {"a\r\nb\n", 0, {{"a\r", true}, {"b", true}}},
      {"skip\nkept\ncut", 5, {{"kept", true}, {"cut", false}}},
      {"a\n", 9, {}},
      {kLongerThanABlock + "\n" + kLongerThanABlock,
       0,
       {{kLongerThanABlock, true}, {kLongerThanABlock, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " from " + std::to_string(c.offset));
    writeFile(file(), c.text);
    EXPECT_EQ(linesOf(file(), c.offset), c.lines);
  }
}

TEST_F(FileClasses, WritesFromTheStartReplaceAndFromTheEndAppend) {
  writeFile(file(), "old");
  {
    std::optional<OutputFile> out = OutputFile::open(file(), OutputFile::From::End);
    ASSERT_TRUE(out.has_value());
    out->write("+more");
    out->write(kLongerThanABlock);
    out->write("!");
    EXPECT_TRUE(out->close());
  }
  EXPECT_EQ(testing::fileContents(file()), "old+more" + kLongerThanABlock + "!");
  {
    // The file now holds 200,009 bytes, so without truncation an old tail would follow the three
    // new ones.
    std::optional<OutputFile> out = OutputFile::open(file(), OutputFile::From::Start);
    ASSERT_TRUE(out.has_value());
    out->write("new");
    // Closed by its destructor: what was gathered still goes.
  }
  EXPECT_EQ(testing::fileContents(file()), "new");
  const fs::path made = dir_.path() / "made";
  // The mask belongs to the whole process: it is fixed at 022 so that the expected 0644 does not
  // depend on who runs the test, and put back before an assertion can leave the function.
  const mode_t mask = umask(022);
  std::optional<OutputFile> out = OutputFile::open(made, OutputFile::From::Start);
  umask(mask);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(fs::status(made).permissions(), fs::perms(0644));
}

TEST(OutputFileOnAFullDisk, AWriteThatFindsNoRoomIsReportedByClose) {
  testing::FullFileSystem disk(2);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  ASSERT_TRUE(disk.fillUp());
  std::optional<OutputFile> out = OutputFile::open(disk.path() / "index", OutputFile::From::Start);
  ASSERT_TRUE(out.has_value());
  out->write("a few bytes, gathered until close");
  EXPECT_FALSE(out->close());
  EXPECT_FALSE(out->close()) << "a failure stays reported";
}

}  // namespace
}  // namespace gax::platform
