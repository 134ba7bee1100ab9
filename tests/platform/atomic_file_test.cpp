#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "doubles/child_process_support.h"
#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"

namespace gax::platform {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, NewOrOldFileIsReplacedWholeAndNothingElseIsLeft) {
  testing::TempDirectory directory;
  const fs::path file = directory.path() / "gaxtop.ans";
  ASSERT_TRUE(files::replaceFileAtomically(file, "first"));
  EXPECT_EQ(testing::fileContents(file), "first");
  const std::string longer(100'000, 'x');
  ASSERT_TRUE(files::replaceFileAtomically(file, longer));
  EXPECT_EQ(testing::fileContents(file), longer);
  ASSERT_TRUE(files::replaceFileAtomically(file, "short"));
  EXPECT_EQ(testing::fileContents(file), "short") << "the old, longer file left a tail";
  EXPECT_EQ(testing::fileNamesIn(directory.path()), std::set<std::string>{"gaxtop.ans"});
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u) << "a board and a web server must be able to read it";
}

// `bytes` made as they are written, in pieces of `pieceBytes`, every piece offered
// whatever the sink answers; false when it refused one.
files::FileMaker inPieces(const std::string& bytes, std::size_t pieceBytes) {
  return [&bytes, pieceBytes](const files::FileSink& sink) {
    bool refused = false;
    for (std::size_t at = 0; at < bytes.size(); at += pieceBytes) {
      if (!sink(std::string_view(bytes).substr(at, pieceBytes))) refused = true;
    }
    return !refused;
  };
}

TEST(AtomicFile, FileMadeAsItIsWrittenIsEveryPieceInOrder) {
  testing::TempDirectory directory;
  const fs::path file = directory.path() / "gaxtop.json";
  std::string bytes;
  for (int i = 0; bytes.size() < 200'000; ++i) bytes += std::to_string(i) + ",";
  for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{7}, std::size_t{65'536}}) {
    SCOPED_TRACE(pieceBytes);
    ASSERT_TRUE(files::replaceFileAtomically(file, "the old, longer file " + bytes));
    std::string whyNot;
    ASSERT_TRUE(files::replaceFileAtomically(file, inPieces(bytes, pieceBytes), &whyNot)) << whyNot;
    EXPECT_TRUE(testing::fileContents(file) == bytes) << "a piece was cut, repeated or left";
  }
  const auto nothing = [](const files::FileSink& sink) { return sink("") && sink(""); };
  ASSERT_TRUE(files::replaceFileAtomically(file, nothing));
  EXPECT_EQ(testing::fileContents(file), "");
  EXPECT_EQ(testing::fileNamesIn(directory.path()), std::set<std::string>{"gaxtop.json"});
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(AtomicFile, FailureLeavesTheOldFileAsItWasAndNoTemporaryFile) {
  constexpr rlim_t kSizeLimit = 1000;
  const std::string bigger(100'000, 'n');
  struct Case {
    const char* what;
    std::function<void(const fs::path& directory)> prepare;
    std::string target;  // below the directory
    std::string reason;
  } cases[] = {
      {"a write cut short by a full disk (the file-size limit)",
       {},
       "gaxtop.ans",
       "File too large"},
      {"a directory in the file's place",
       [](const fs::path& d) { fs::create_directory(d / "gaxtop.dir"); }, "gaxtop.dir",
       "Is a directory"},
      {"a directory that is not there", {}, "missing/gaxtop.ans", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDirectory directory;
    const fs::path old = directory.path() / "gaxtop.ans";
    std::ofstream(old, std::ios::binary) << "the old bulletin";
    if (c.prepare) c.prepare(directory.path());
    const std::set<std::string> before = testing::fileNamesIn(directory.path());
    const fs::path target = directory.path() / c.target;
    // Whole, and made as it is written: in pieces of which the first fits under the
    // limit and a later one is cut short.
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "whole" : "made as it is written");
      // In a child, so that the limit on file sizes stays there.
      const int status = testing::exitStatusInChild([&] {
        if (c.reason == "File too large") {
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{kSizeLimit, kSizeLimit};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string whyNot;
        const bool written = whole ? files::replaceFileAtomically(target, bigger, &whyNot)
                                   : files::replaceFileAtomically(
                                         target, inPieces(bigger, kSizeLimit * 3 / 5), &whyNot);
        if (written) return 2;
        if (whyNot.find(c.reason) == std::string::npos) return 3;
        return whyNot.find("cannot write ") == 0 || c.reason != "File too large" ? 0 : 4;
      });
      EXPECT_EQ(status, 0) << "2: it said it had written; 3: another reason than " << c.reason
                           << "; 4: not said of the write";
      EXPECT_EQ(testing::fileContents(old), "the old bulletin");
      EXPECT_EQ(testing::fileNamesIn(directory.path()), before)
          << "a temporary file was left behind";
    }
  }
}

// Once a piece is refused the rest goes nowhere, whatever the maker goes on offering;
// a maker that fails on its own (nothing refused) fails the replacement all the same.
TEST(AtomicFile, MakerThatFailsOrIsRefusedLeavesTheOldFile) {
  testing::TempDirectory directory;
  const fs::path file = directory.path() / "gaxtop.html";
  ASSERT_TRUE(files::replaceFileAtomically(file, "the old page"));
  std::string whyNot;
  const auto halfMade = [](const files::FileSink& sink) { return sink("<html>") && false; };
  EXPECT_FALSE(files::replaceFileAtomically(file, halfMade, &whyNot));
  EXPECT_EQ(whyNot.find("cannot write " + (directory.path() / ".gaxtop.html.").string()), 0u)
      << whyNot;
  EXPECT_NE(whyNot.find(": its bytes could not all be made"), std::string::npos) << whyNot;
  EXPECT_EQ(testing::fileContents(file), "the old page");
  EXPECT_EQ(testing::fileNamesIn(directory.path()), std::set<std::string>{"gaxtop.html"});

  // In a child, for the limit on file sizes: the pieces after the one cut short are
  // each refused without a write (a write would raise the limit's error again and
  // again, and the file would hold a tail after a gap).
  const int status = testing::exitStatusInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    int accepted = 0;
    const auto offersOn = [&accepted](const files::FileSink& sink) {
      sink("more than ten bytes");
      for (int i = 0; i < 3; ++i) accepted += sink("") ? 1 : 0;
      accepted += sink("x") ? 1 : 0;
      return true;
    };
    std::string why;
    if (files::replaceFileAtomically(file, offersOn, &why)) return 2;
    return accepted == 0 && why.find("File too large") != std::string::npos ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "2: it said it had written; 3: a later piece was taken";
  EXPECT_EQ(testing::fileContents(file), "the old page");
  EXPECT_EQ(testing::fileNamesIn(directory.path()), std::set<std::string>{"gaxtop.html"});
}

TEST(AtomicFile, NameWithoutAFileIsRefused) {
  testing::TempDirectory directory;
  std::string whyNot;
  EXPECT_FALSE(files::replaceFileAtomically(directory.path() / "", "x", &whyNot));
  EXPECT_NE(whyNot.find("no file name"), std::string::npos) << whyNot;
  EXPECT_TRUE(testing::fileNamesIn(directory.path()).empty());
}

}  // namespace
}  // namespace gax::platform
