#include "platform/files/node_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"

namespace gax::platform {
namespace {

namespace fs = std::filesystem;

// Locks of two open files conflict even inside one process, so a second claim here
// stands for a second door of the same node.
TEST(NodeLock, SecondClaimIsRefusedWithTheHoldersPidUntilTheFirstEnds) {
  testing::TempDirectory here;
  const fs::path path = here.path() / "gaxnode3.lck";
  {
    NodeClaim first = NodeLock::claim(path);
    ASSERT_TRUE(first.lock.has_value()) << first.error;
    EXPECT_EQ(testing::fileContents(path), std::to_string(getpid()) + "\n");

    NodeClaim second = NodeLock::claim(path);
    EXPECT_FALSE(second.lock.has_value());
    EXPECT_TRUE(second.heldElsewhere);
    EXPECT_EQ(second.holderPid, getpid());
    EXPECT_EQ(testing::fileContents(path), std::to_string(getpid()) + "\n")
        << "the refused claim wrote";
  }
  NodeClaim after = NodeLock::claim(path);
  EXPECT_TRUE(after.lock.has_value()) << "the lock went with its holder";
}

// What a door that died left behind: the file, naming a process that is gone, and no
// lock. It blocks nobody, and the new holder's id replaces the old one.
TEST(NodeLock, FileLeftByADeadProcessDoesNotBlock) {
  testing::TempDirectory here;
  const fs::path path = here.path() / "gaxnode3.lck";
  std::ofstream(path) << "999999999\nold text that was longer\n";
  NodeClaim claim = NodeLock::claim(path);
  ASSERT_TRUE(claim.lock.has_value()) << claim.error;
  EXPECT_FALSE(claim.heldElsewhere);
  EXPECT_EQ(testing::fileContents(path), std::to_string(getpid()) + "\n");
}

TEST(NodeLock, FileThatCannotBeMadeGivesTheReasonAndNoLock) {
  testing::TempDirectory here;
  fs::create_symlink("elsewhere", here.path() / "gaxnode3.lck");
  for (const fs::path& path :
       {here.path() / "missing" / "gaxnode3.lck", here.path() / "gaxnode3.lck"}) {
    SCOPED_TRACE(path.string());
    NodeClaim claim = NodeLock::claim(path);
    EXPECT_FALSE(claim.lock.has_value());
    EXPECT_FALSE(claim.heldElsewhere);
    EXPECT_FALSE(claim.error.empty());
  }
  EXPECT_FALSE(fs::exists(here.path() / "elsewhere")) << "a link is not followed";
}

}  // namespace
}  // namespace gax::platform
