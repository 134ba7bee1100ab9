/*
 * Checks line reading, name lookup that ignores case, file length, removal of empty files and log
 * appending against a real file system. The fixture gives each test a fresh temporary directory
 * and removes it afterwards. Tests write exact bytes there in binary mode, call the functions,
 * then compare the returned value or the raw bytes left on disk. The tests on look-alike names
 * need a file system that tells upper from lower case.
 */
#include "platform/files/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/child_process_support.h"

namespace gax::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a mutable string; after
    // the call it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "gax-text-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path path = directory_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. An existing file is truncated, which lets a loop reuse one name.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path directory_;
};

TEST_F(TextFiles, LinesSplitAtLfAndCrLfAlike) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  };
  // A line end closes a line and does not open another: "one\ntwo\n" is two lines, not three. A CR
  // is dropped before an LF or as the file's last byte, and kept anywhere else. The s literals are
  // needed where a NUL byte would end a plain C string.
  const std::vector<Case> cases = {
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"mixed", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"no final end", "one\r\nlast", {"one", "last"}},
      {"empty file", "", {}},
      {"empty lines", "\n\r\n\nx\n", {"", "", "", "x"}},
      {"one empty line", "\r\n", {""}},
      {"lone CR inside a line", "a\rb\r\nc\rd\n", {"a\rb", "c\rd"}},
      {"CR LF cut short at the end", "one\r\ntwo\r", {"one", "two"}},
      {"bytes of every kind",
       "\x80\xff\xb0"s + "\0z\x1b[1m\n"s + "\0"s,
       {"\x80\xff\xb0\0z\x1b[1m"s, "\0"s}},
  };
  for (const Case& c : cases) {
    std::optional<std::vector<std::string>> lines = readTextLines(write("case.txt", c.content));
    ASSERT_TRUE(lines.has_value()) << c.what;
    EXPECT_EQ(*lines, c.lines) << c.what;
  }
}

TEST_F(TextFiles, LinesOfAFileLargerThanOneReadStayWhole) {
  // The file is 20002 bytes: two lines of 10000 and one CR LF, the second line having no end of
  // its own.
  std::string longLine(10000, 'x');
  std::optional<std::vector<std::string>> lines =
      readTextLines(write("long.txt", longLine + "\r\n" + longLine));
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<std::string>{longLine, longLine}));
}

TEST_F(TextFiles, UnreadableFileGivesNothing) {
  // No value means the read failed; an empty file gives a value holding no lines.
  EXPECT_FALSE(readTextLines(directory_ / "missing.txt").has_value());
  EXPECT_FALSE(readTextLines(directory_).has_value()) << "a directory is no text file";
}

TEST_F(TextFiles, NameFoundIgnoringCaseWhenExactNameIsMissing) {
  write("chain.txt", "lower");
  EXPECT_EQ(resolveFileName(directory_, "CHAIN.TXT"), directory_ / "chain.txt");
  fs::remove(directory_ / "chain.txt");
  write("Chain.Txt", "mixed");
  EXPECT_EQ(resolveFileName(directory_, "CHAIN.TXT"), directory_ / "Chain.Txt");
}

TEST_F(TextFiles, ExactNamePreferredOverOtherCases) {
  write("chain.txt", "lower");
  write("CHAIN.TXT", "upper");
  write("Chain.Txt", "mixed");
  EXPECT_EQ(resolveFileName(directory_, "CHAIN.TXT"), directory_ / "CHAIN.TXT");
  EXPECT_EQ(resolveFileName(directory_, "chain.txt"), directory_ / "chain.txt");
}

// Names compare by byte value, where capitals come first: "Chain.Txt" precedes "cHAIN.txt", which
// precedes "chain.txt". The winner is written last, so creation order cannot explain the result.
TEST_F(TextFiles, SeveralLookAlikesGiveTheSmallestName) {
  write("chain.txt", "lower");
  write("cHAIN.txt", "odd");
  write("Chain.Txt", "mixed");
  EXPECT_EQ(resolveFileName(directory_, "CHAIN.TXT"), directory_ / "Chain.Txt");
}

TEST_F(TextFiles, NoMatchGivesTheExactName) {
  // The whole name has to match, so neither a longer nor a shorter one counts.
  write("chain.txt.bak", "longer");
  write("chain.tx", "shorter");
  EXPECT_EQ(resolveFileName(directory_, "CHAIN.TXT"), directory_ / "CHAIN.TXT");
  EXPECT_EQ(resolveFileName(directory_ / "no-such-dir", "CHAIN.TXT"),
            directory_ / "no-such-dir" / "CHAIN.TXT");
}

TEST_F(TextFiles, LengthIsZeroForAMissingFile) {
  EXPECT_EQ(fileLength(write("five.txt", "12345")), 5u);
  EXPECT_EQ(fileLength(directory_ / "missing.txt"), 0u);
}

// Only an empty file is as good as none: one with something in it is the sysop's.
TEST_F(TextFiles, RemoveEmptyTakesOnlyAnEmptyFileAndIgnoresAMissingOne) {
  const fs::path empty = write("gone.txt", "");
  const fs::path full = write("kept.txt", "x");
  EXPECT_TRUE(removeEmptyRegularFile(empty));
  EXPECT_FALSE(fs::exists(empty));
  // The result tells whether a file was removed, so a second call on the same path gives false.
  EXPECT_FALSE(removeEmptyRegularFile(empty));
  EXPECT_FALSE(removeEmptyRegularFile(full));
  EXPECT_TRUE(fs::exists(full));
}

TEST_F(TextFiles, AppendCreatesThenKeepsEveryLine) {
  fs::path log = directory_ / "bbs.log";
  EXPECT_TRUE(appendTextLine(log, "931221 14:03:59 File: GAX.INS missing."));
  EXPECT_TRUE(appendTextLine(log, "931221 14:04:10 second"));
  EXPECT_EQ(contents(log), "931221 14:03:59 File: GAX.INS missing.\r\n931221 14:04:10 second\r\n");
}

TEST_F(TextFiles, AppendNeverTruncatesWhatIsThere) {
  fs::path log = write("bbs.log", "old line without end");
  // Appending adds the text and then CR LF, without first ending an unfinished line. The empty
  // text therefore closes the old line, and the next call starts on a new one.
  EXPECT_TRUE(appendTextLine(log, ""));
  EXPECT_TRUE(appendTextLine(log, "\xb0\xb1"));
  EXPECT_EQ(contents(log), "old line without end\r\n\xb0\xb1\r\n");
}

TEST_F(TextFiles, AppendFailsWhenTheFileCannotBeMade) {
  EXPECT_FALSE(appendTextLine(directory_ / "no-such-dir" / "bbs.log", "text"));
  EXPECT_FALSE(appendTextLine(directory_, "a directory"));
}

// A fifo with nobody at its other end would hold open() for ever; a directory or a
// device under a file's name is no file either. None is read, written or removed, and
// none makes the program wait.
TEST_F(TextFiles, WhatIsNotARegularFileIsLeftAloneAtOnce) {
  const fs::path fifo = directory_ / "bbs.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(directory_ / "GAX.INS");
  // Reading /dev/zero never reaches an end, so the check has to look at what the link points to.
  fs::create_symlink("/dev/zero", directory_ / "DORINFO1.DEF");
  for (const char* name : {"bbs.log", "GAX.INS", "DORINFO1.DEF"}) {
    const fs::path path = directory_ / name;
    // The returned number names the first call that misbehaved, from 1 for reading to 4 for
    // removing; 0 means that all four declined.
    int status = testing::exitStatusInChild([&] {
      if (readTextLines(path)) return 1;
      if (appendTextLine(path, "a line")) return 2;
      if (fileLength(path) != 0) return 3;
      if (removeEmptyRegularFile(path)) return 4;
      return 0;
    });
    EXPECT_EQ(status, 0) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << name << " was removed";
  }
  // Existence alone would also hold if a regular file had replaced the fifo.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
}  // namespace gax::platform
