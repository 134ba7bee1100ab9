/*
 * Exercises RecordFile, which reads and writes fixed-length records by number under a file lock,
 * against real files, processes and limits. The fixture gives a test its own temporary directory;
 * tests put bytes in with writeRaw, work through an opened RecordFile and compare the result with
 * what readRaw finds on disk. Locks are observed from outside, by probing through a second open of
 * the same path. Where a lock, a limit or an open that might block belongs in another process, the
 * test uses a child and judges it by its exit status or a pipe.
 */
#include "platform/files/record_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/child_process_support.h"
#include "doubles/full_file_system.h"

namespace gax::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Record n starts at byte (n - 1) * 28, so record 2 covers bytes 28 to 55.
constexpr std::size_t kRecordLength = 28;

std::string recordOf(char fill) {
  return std::string(kRecordLength, fill);
}

// path_ is only a name after SetUp: the file does not exist until a test writes it or opens it.
class RecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real
    // directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "gax-records-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    path_ = directory_ / "gaxscore.dat";
  }
  void TearDown() override {
    std::error_code ignored;
    // A test may have taken the write permission from the directory, and without it the entries
    // inside could not be removed.
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(directory_, ignored);
  }

  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next step looks at it. Earlier content is replaced.
  void writeRaw(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string readRaw() {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::optional<RecordFile> openRecords(FileLock lock = FileLock::Exclusive) {
    return RecordFile::open(path_, kRecordLength, lock);
  }

  // The lock that a separate open of the file would run into when asking for `type`
  // on the whole file: F_UNLCK when it would be granted. Locks of one open file
  // description conflict with those of another even inside one process.
  short conflictingLockFor(short type) {
    int descriptor = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    // Zeroed start and length, counted from SEEK_SET, mean the whole file however long it grows,
    // and F_OFD_GETLK requires the zero l_pid. The kernel overwrites the probe with the lock in
    // the way, so l_type comes back as the kind that is held. Nothing is locked by asking.
    struct flock probe {};
    probe.l_type = type;
    probe.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(descriptor, F_OFD_GETLK, &probe), 0);
    ::close(descriptor);
    return probe.l_type;
  }

  fs::path directory_;
  fs::path path_;
};

TEST_F(RecordFiles, MissingFileIsCreatedEmpty) {
  std::optional<RecordFile> file = openRecords();
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(fs::is_regular_file(path_));
  EXPECT_EQ(file->lengthInBytes(), 0u);
}

TEST_F(RecordFiles, RecordWrittenAtItsOffsetAndReadBack) {
  // The s suffix keeps the embedded NULs, at which a plain C string would end. Twelve bytes of
  // numbers and sixteen of padded name make the 28.
  const std::string record = "\x1e\0\0\0\x05\0\0\0\x02\0\0\0Test Caller     "s;
  ASSERT_EQ(record.size(), kRecordLength);
  {
    std::optional<RecordFile> file = openRecords();
    ASSERT_TRUE(file.has_value());
    // The file is empty, so this write starts at byte 28 and leaves a hole where record 1 belongs;
    // the length becomes 56.
    EXPECT_TRUE(file->writeRecord(2, record));
    EXPECT_EQ(file->lengthInBytes(), 2 * kRecordLength);
    EXPECT_EQ(file->readRecord(2), record);
    EXPECT_EQ(file->readRecord(1), std::string(kRecordLength, '\0')) << "the hole reads as zeros";
  }
  EXPECT_EQ(readRaw(), std::string(kRecordLength, '\0') + record);
  std::optional<RecordFile> reopened = openRecords(FileLock::Shared);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->readRecord(2), record);
}

TEST_F(RecordFiles, PartOfARecordPastTheEndReadsAsZeros) {
  // With 30 bytes in the file, record 2 has only its first two bytes there, and record 5, from
  // byte 112, has none. Both reads still succeed.
  writeRaw(recordOf('a') + "bc");
  std::optional<RecordFile> file = openRecords(FileLock::Shared);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->readRecord(1), recordOf('a'));
  EXPECT_EQ(file->readRecord(2), "bc" + std::string(kRecordLength - 2, '\0'));
  EXPECT_EQ(file->readRecord(5), std::string(kRecordLength, '\0'));
  EXPECT_EQ(file->lengthInBytes(), kRecordLength + 2) << "reading never grows the file";
}

TEST_F(RecordFiles, NumbersBelowOneAreRefused) {
  writeRaw(recordOf('a'));
  std::optional<RecordFile> file = openRecords();
  ASSERT_TRUE(file.has_value());
  // For INT32_MIN, number - 1 would overflow in 32 bits, so the refusal has to come before such
  // arithmetic.
  for (std::int32_t number : {0, -1, INT32_MIN}) {
    EXPECT_FALSE(file->readRecord(number).has_value()) << number;
    EXPECT_FALSE(file->writeRecord(number, recordOf('z'))) << number;
  }
  EXPECT_EQ(readRaw(), recordOf('a'));
}

TEST_F(RecordFiles, WriteInPlaceKeepsTheRestAndTheLength) {
  writeRaw(recordOf('a') + recordOf('b') + recordOf('c') + "tail");
  {
    std::optional<RecordFile> file = openRecords();
    ASSERT_TRUE(file.has_value());
    // Record 2 is written before record 1, so each must land by its number and not by where the
    // last write ended. The four odd bytes after record 3 must survive as well.
    EXPECT_TRUE(file->writeRecord(2, recordOf('B')));
    EXPECT_TRUE(file->writeRecord(1, recordOf('A')));
  }
  EXPECT_EQ(readRaw(), recordOf('A') + recordOf('B') + recordOf('c') + "tail");
}

TEST_F(RecordFiles, WriteOfTheWrongLengthIsRefused) {
  writeRaw(recordOf('a'));
  std::optional<RecordFile> file = openRecords();
  ASSERT_TRUE(file.has_value());
  // One byte short would leave the old last byte in the record, and one byte more would run into
  // the next record.
  EXPECT_FALSE(file->writeRecord(1, std::string(kRecordLength - 1, 'z')));
  EXPECT_FALSE(file->writeRecord(1, std::string(kRecordLength + 1, 'z')));
  EXPECT_EQ(readRaw(), recordOf('a'));
}

TEST_F(RecordFiles, OpenFailsInAMissingDirectory) {
  EXPECT_FALSE(RecordFile::open(directory_ / "no-such-dir" / "gaxscore.dat", kRecordLength,
                                FileLock::Exclusive)
                   .has_value());
  EXPECT_FALSE(RecordFile::open(directory_, kRecordLength, FileLock::Shared).has_value())
      << "a directory is no record file";
}

TEST_F(RecordFiles, OpenFailsWhenNothingMayBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  writeRaw(recordOf('a'));
  fs::permissions(path_, fs::perms::owner_read);
  EXPECT_FALSE(openRecords().has_value()) << "read-only file";
  // With the file gone, the next open would have to create it, which a directory without write
  // permission does not allow.
  fs::remove(path_);
  fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(openRecords().has_value()) << "read-only directory";
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RecordFiles, LockMatchesTheKindAskedForAndEndsWithTheObject) {
  {
    std::optional<RecordFile> file = openRecords(FileLock::Exclusive);
    ASSERT_TRUE(file.has_value());
    // An exclusive lock stops even a reader, and the probe reports the write lock that it met.
    EXPECT_EQ(conflictingLockFor(F_RDLCK), F_WRLCK);
  }
  EXPECT_EQ(conflictingLockFor(F_WRLCK), F_UNLCK);
  {
    std::optional<RecordFile> file = openRecords(FileLock::Shared);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(conflictingLockFor(F_RDLCK), F_UNLCK) << "readers share";
    EXPECT_EQ(conflictingLockFor(F_WRLCK), F_RDLCK);
  }
  EXPECT_EQ(conflictingLockFor(F_WRLCK), F_UNLCK);
}

// Classic fcntl locks belong to the process and are dropped as soon as it closes any descriptor of
// the file. A lock tied to the open file description is not, so the probe must still meet it.
TEST_F(RecordFiles, LockOutlivesTheCloseOfAnotherDescriptor) {
  std::optional<RecordFile> file = openRecords(FileLock::Exclusive);
  ASSERT_TRUE(file.has_value());
  ::close(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(conflictingLockFor(F_RDLCK), F_WRLCK);
}

TEST_F(RecordFiles, MoveHandsOverTheDescriptorAndTheLock) {
  writeRaw(recordOf('a'));
  std::optional<RecordFile> first = openRecords(FileLock::Exclusive);
  ASSERT_TRUE(first.has_value());
  RecordFile moved(std::move(*first));
  // The optional still has a value, the moved-from object, which must answer as a file that is not
  // open: no record, no write, length 0.
  EXPECT_FALSE(first->readRecord(1).has_value());
  EXPECT_FALSE(first->writeRecord(1, recordOf('z')));
  EXPECT_EQ(first->lengthInBytes(), 0u);
  EXPECT_EQ(moved.readRecord(1), recordOf('a'));
  // Destroying the moved-from object must not close the descriptor that was handed over, since the
  // lock would go with it.
  first.reset();
  EXPECT_EQ(conflictingLockFor(F_RDLCK), F_WRLCK) << "the moved-from object held nothing";

  fs::path otherPath = directory_ / "other.dat";
  std::optional<RecordFile> other = RecordFile::open(otherPath, kRecordLength, FileLock::Shared);
  ASSERT_TRUE(other.has_value());
  moved = std::move(*other);
  // The probe looks at path_, not at other.dat, so it shows what became of the lock that `moved`
  // held before the assignment.
  EXPECT_EQ(conflictingLockFor(F_WRLCK), F_UNLCK) << "assigning over it released the old file";
  // The new file is empty while the old one has 28 bytes, so 0 shows which of them `moved` now
  // reads.
  EXPECT_EQ(moved.lengthInBytes(), 0u);
}

// Reads the first four bytes as a little-endian number, highest byte first: 2c 01 00 00 gives
// 0x12c, which is 300. The cast to unsigned char keeps a byte such as 0xff from being
// sign-extended over the other bits. The record must have at least four bytes.
std::uint32_t decodeCounter(const std::string& record) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(record[i]);
  return value;
}

// The inverse of decodeCounter, padded with spaces to the full 28 bytes because writeRecord
// refuses any other length.
std::string encodeCounter(std::uint32_t value) {
  std::string record(kRecordLength, ' ');
  for (int i = 0; i < 4; ++i) record[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return record;
}

// One node: many games ending one after another, each a read-modify-write of the
// counter under its own exclusive open. Returns the exit status for the child.
int incrementMany(const fs::path& path, int times) {
  for (int i = 0; i < times; ++i) {
    // The object lives for one round, so the lock covers the read and the write together and is
    // released before the next round. Were it released between the two, another node could read
    // the same value and one increment would be lost.
    std::optional<RecordFile> file = RecordFile::open(path, kRecordLength, FileLock::Exclusive);
    if (!file) return 1;
    // In a file that was just created this record reads as zeros, so counting starts at 0 without
    // a special case.
    std::optional<std::string> record = file->readRecord(1);
    if (!record) return 2;
    if (!file->writeRecord(1, encodeCounter(decodeCounter(*record) + 1))) return 3;
  }
  return 0;
}

TEST_F(RecordFiles, ExclusiveLockLosesNoUpdateBetweenProcesses) {
  constexpr int kNodes = 6;
  constexpr int kIncrementsPerNode = 300;
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from returning into the test runner, where its own TearDown would
    // delete the directory that the other nodes are using.
    if (child == 0) _exit(incrementMany(path_, kIncrementsPerNode));
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::optional<RecordFile> file = openRecords(FileLock::Shared);
  ASSERT_TRUE(file.has_value());
  std::optional<std::string> record = file->readRecord(1);
  ASSERT_TRUE(record.has_value());
  // 6 nodes with 300 increments each make 1800; an overwritten update would leave less.
  EXPECT_EQ(decodeCounter(*record), static_cast<std::uint32_t>(kNodes * kIncrementsPerNode));
  EXPECT_EQ(file->lengthInBytes(), kRecordLength);
}

using std::chrono_literals::operator""ms;

TEST_F(RecordFiles, LockHeldByAStoppedNodeIsGivenUpAfterTheBound) {
  writeRaw(recordOf('a'));
  {
    testing::StoppedLockHolder otherNode(path_);
    ASSERT_TRUE(otherNode.holding());
    // A shared request must fail too, as the other node's lock lets no reader in.
    for (FileLock lock : {FileLock::Exclusive, FileLock::Shared}) {
      std::string whyNot;
      EXPECT_FALSE(RecordFile::open(path_, kRecordLength, lock, &whyNot, 100ms).has_value());
      EXPECT_EQ(whyNot, "still locked by another node after 100 ms");
    }
  }
  std::string whyNot;
  std::optional<RecordFile> file =
      RecordFile::open(path_, kRecordLength, FileLock::Exclusive, &whyNot, 100ms);
  ASSERT_TRUE(file.has_value()) << "the lock went with the node: " << whyNot;
  EXPECT_EQ(file->readRecord(1), recordOf('a'));
}

TEST_F(RecordFiles, LockReleasedWithinTheBoundIsTaken) {
  // The child writes to the pipe only after its open, so the parent does not ask for the lock
  // before it is held.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t otherNode = fork();
  ASSERT_GE(otherNode, 0);
  if (otherNode == 0) {
    std::optional<RecordFile> held = openRecords(FileLock::Exclusive);
    char taken = held ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    usleep(200'000);  // then the lock goes with the process
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read below
  // return 0 instead of blocking.
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  ASSERT_EQ(taken, 'y');
  // No bound is passed here, so the default one has to outlast the 200 ms for which the child
  // sleeps.
  EXPECT_TRUE(openRecords(FileLock::Exclusive).has_value()) << "a retry took the freed lock";
  int status = 0;
  waitpid(otherNode, &status, 0);
}

TEST_F(RecordFiles, OnlyARegularFileIsUsedAndNoneMakesTheOpenWait) {
  const fs::path fifo = directory_ / "fifo.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(directory_ / "dir.dat");
  // The symlink leads to a character device, so the open has to judge the target and not the name.
  fs::create_symlink("/dev/null", directory_ / "device.dat");
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"fifo.dat", "not a regular file"},
      {"dir.dat", "Is a directory"},
      {"device.dat", "not a regular file"},
  };
  for (const Case& c : cases) {
    // An ordinary open of a FIFO for reading or writing alone waits for the other end, which
    // nobody opens here. In a child, such a wait does not happen in the test process itself.
    int status = testing::exitStatusInChild([&] {
      std::string whyNot;
      bool opened =
          RecordFile::open(directory_ / c.name, kRecordLength, FileLock::Exclusive, &whyNot)
              .has_value();
      return !opened && whyNot == c.reason ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << c.name;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A file-size limit: the first part of the record goes, the continued write fails, the
// reason comes back, and the part that went is taken back.
TEST_F(RecordFiles, WriteFailureGivesItsReason) {
  std::optional<RecordFile> file = openRecords();
  ASSERT_TRUE(file.has_value());
  std::string whyNot;
  EXPECT_FALSE(file->writeRecord(0, recordOf('x'), &whyNot));
  EXPECT_EQ(whyNot, "no such record");

  constexpr rlim_t kRoomForPartOfARecord = kRecordLength / 2;
  int status = testing::exitStatusInChild([&] {
    // By default SIGXFSZ ends the process; with the signal ignored, the write fails with EFBIG and
    // its reason can be checked.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 14 bytes, half a record. It is set in the child because an unprivileged process
    // cannot raise a lowered hard limit again.
    rlimit limit{kRoomForPartOfARecord, kRoomForPartOfARecord};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    std::string reason;
    if (file->writeRecord(1, recordOf('x'), &reason)) return 3;
    return reason == "File too large" ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readRaw(), "") << "no torn record is left behind";
}

// A real full disk: a tmpfs of two pages, one for the 146 records (4088 bytes) and
// one that something else took. The 147th record needs a page the file system cannot
// give: its first 8 bytes fit, the rest fails with ENOSPC.
TEST(RecordFileOnAFullDisk, RecordThatFindsNoPageLeavesTheFileAsItWas) {
  testing::FullFileSystem disk(2);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  constexpr int kRecordsInAPage = 146;
  std::string records;
  for (int number = 1; number <= kRecordsInAPage; ++number) {
    // Each record carries its own number, so a shifted or swapped record would show in the
    // comparison below.
    records += encodeCounter(static_cast<std::uint32_t>(number));
  }
  ASSERT_TRUE(disk.addFile("gaxscore.dat", records));
  ASSERT_TRUE(disk.fillUp());
  const fs::path path = disk.path() / "gaxscore.dat";
  {
    std::optional<RecordFile> file = RecordFile::open(path, kRecordLength, FileLock::Exclusive);
    ASSERT_TRUE(file.has_value());
    std::string whyNot;
    // Record 147 starts at byte 4088 and crosses the page end at 4096, so the 8 bytes that fit
    // must be cut off again.
    EXPECT_FALSE(file->writeRecord(kRecordsInAPage + 1, recordOf('n'), &whyNot));
    EXPECT_EQ(whyNot, "No space left on device");
    EXPECT_EQ(file->lengthInBytes(), records.size());
    EXPECT_TRUE(file->writeRecord(1, recordOf('1'))) << "a record in place needs no new page";
  }
  std::ifstream stored(path, std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(stored), {}};
  EXPECT_EQ(after, recordOf('1') + records.substr(kRecordLength)) << "byte for byte";

  // Room again: the next record lands where it belongs, not after torn bytes.
  disk.makeRoom();
  // The first RecordFile went out of scope above; its exclusive lock would otherwise stand in the
  // way of this open.
  std::optional<RecordFile> file = RecordFile::open(path, kRecordLength, FileLock::Exclusive);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->writeRecord(kRecordsInAPage + 1, recordOf('n')));
  EXPECT_EQ(file->lengthInBytes(), (kRecordsInAPage + 1) * kRecordLength);
  EXPECT_EQ(file->readRecord(kRecordsInAPage + 1), recordOf('n'));
}

}  // namespace
}  // namespace gax::platform
