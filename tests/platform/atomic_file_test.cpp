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
  ASSERT_TRUE(replaceFileAtomically(file, "first"));
  EXPECT_EQ(testing::fileContents(file), "first");
  const std::string longer(100'000, 'x');
  ASSERT_TRUE(replaceFileAtomically(file, longer));
  EXPECT_EQ(testing::fileContents(file), longer);
  ASSERT_TRUE(replaceFileAtomically(file, "short"));
  EXPECT_EQ(testing::fileContents(file), "short") << "the old, longer file left a tail";
  EXPECT_EQ(testing::fileNamesIn(directory.path()), std::set<std::string>{"gaxtop.ans"});
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u) << "a board and a web server must be able to read it";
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
    // In a child, so that the limit on file sizes stays there.
    const int status = testing::exitStatusInChild([&] {
      if (c.reason == "File too large") {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kSizeLimit, kSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::string whyNot;
      if (replaceFileAtomically(target, bigger, &whyNot)) return 2;
      return whyNot.find(c.reason) != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "2: it said it had written; 3: another reason than " << c.reason;
    EXPECT_EQ(testing::fileContents(old), "the old bulletin");
    EXPECT_EQ(testing::fileNamesIn(directory.path()), before) << "a temporary file was left behind";
  }
}

TEST(AtomicFile, NameWithoutAFileIsRefused) {
  testing::TempDirectory directory;
  std::string whyNot;
  EXPECT_FALSE(replaceFileAtomically(directory.path() / "", "x", &whyNot));
  EXPECT_NE(whyNot.find("no file name"), std::string::npos) << whyNot;
  EXPECT_TRUE(testing::fileNamesIn(directory.path()).empty());
}

}  // namespace
}  // namespace gax::platform
