#include "platform/files/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/files/regular_file.h"
#include "platform/files/why_not.h"

namespace gax::platform {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr int kOpenFlags = O_RDWR | O_CREAT;
constexpr int kReadOnlyFlags = O_RDONLY;

// "10 s", or "250 ms" for a bound below a whole second.
std::string durationText(std::chrono::milliseconds duration) {
  constexpr std::chrono::seconds kOneSecond{1};
  if (duration < kOneSecond || duration % kOneSecond != std::chrono::milliseconds::zero()) {
    return std::to_string(duration.count()) + " ms";
  }
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

short lockType(FileLock lock) {
  return lock == FileLock::Exclusive ? F_WRLCK : F_RDLCK;
}

enum class LockOutcome { Taken, HeldElsewhere, Failed };

// Tries for the lock on the whole file until `bound` has passed, without ever blocking
// in the kernel, so that a holder that never lets go cannot hold this process too. An
// open-file-description lock belongs to this descriptor alone: closing some other
// descriptor of the same file leaves it in place.
LockOutcome lockWholeFile(int descriptor, FileLock lock, std::chrono::milliseconds bound) {
  struct flock region {};
  region.l_type = lockType(lock);
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;  // to the end of the file, however long it grows
  region.l_pid = 0;  // required for open-file-description locks
  const auto giveUpAt = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (fcntl(descriptor, F_OFD_SETLK, &region) == 0) return LockOutcome::Taken;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return LockOutcome::Failed;
    if (std::chrono::steady_clock::now() >= giveUpAt) return LockOutcome::HeldElsewhere;
    std::this_thread::sleep_for(RecordFile::kLockRetryInterval);
  }
}

off_t recordOffset(std::int32_t number, std::size_t recordLength) {
  return static_cast<off_t>(number - 1) * static_cast<off_t>(recordLength);
}

}  // namespace

std::optional<RecordFile> RecordFile::open(const std::filesystem::path& path,
                                           std::size_t recordLength, FileLock lock,
                                           std::string* whyNot,
                                           std::chrono::milliseconds lockWaitBound) {
  return openLocked(path, recordLength, kOpenFlags, lock, whyNot, nullptr, lockWaitBound);
}

std::optional<RecordFile> RecordFile::openForReading(const std::filesystem::path& path,
                                                     std::size_t recordLength, std::string* whyNot,
                                                     bool* missing,
                                                     std::chrono::milliseconds lockWaitBound) {
  return openLocked(path, recordLength, kReadOnlyFlags, FileLock::Shared, whyNot, missing,
                    lockWaitBound);
}

std::optional<RecordFile> RecordFile::openExisting(const std::filesystem::path& path,
                                                   std::size_t recordLength, FileLock lock,
                                                   std::string* whyNot, bool* missing,
                                                   std::chrono::milliseconds lockWaitBound) {
  return openLocked(path, recordLength, O_RDWR, lock, whyNot, missing, lockWaitBound);
}

std::optional<RecordFile> RecordFile::openIfFree(const std::filesystem::path& path,
                                                 std::size_t recordLength, FileLock lock,
                                                 bool* heldElsewhere, std::string* whyNot) {
  return openLocked(path, recordLength, kOpenFlags, lock, whyNot, nullptr,
                    std::chrono::milliseconds::zero(), heldElsewhere);
}

namespace {

// Whether `path` still names the file open on `descriptor`. A file renamed away (a score
// file closed for a season) while this process waited for its lock is no longer the
// one the path stands for, and what is written must go to the one that is.
bool pathStillNames(const std::filesystem::path& path, int descriptor) {
  struct stat opened {};
  struct stat named {};
  if (fstat(descriptor, &opened) != 0 || stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Another file took the path's place this many times while the lock was awaited: far
// more than any sysop's renames, and a bound all the same.
constexpr int kMostReopenings = 16;

}  // namespace

std::optional<RecordFile> RecordFile::openLocked(const std::filesystem::path& path,
                                                 std::size_t recordLength, int openFlags,
                                                 FileLock lock, std::string* whyNot, bool* missing,
                                                 std::chrono::milliseconds lockWaitBound,
                                                 bool* heldElsewhere) {
  for (int attempt = 0;; ++attempt) {
    std::optional<RecordFile> file = openAndLock(path, recordLength, openFlags, lock, whyNot,
                                                 missing, lockWaitBound, heldElsewhere);
    if (!file || attempt == kMostReopenings || pathStillNames(path, file->descriptor_)) {
      return file;
    }
  }
}

std::optional<RecordFile> RecordFile::openAndLock(const std::filesystem::path& path,
                                                  std::size_t recordLength, int openFlags,
                                                  FileLock lock, std::string* whyNot, bool* missing,
                                                  std::chrono::milliseconds lockWaitBound,
                                                  bool* heldElsewhere) {
  if (heldElsewhere != nullptr) *heldElsewhere = false;
  OpenedFile opened = openRegularFile(path, openFlags, kNewFileMode);
  if (missing != nullptr) *missing = opened.error == ENOENT;
  if (opened.descriptor < 0) {
    tellWhy(whyNot, opened.error == EINVAL ? "not a regular file" : errorText(opened.error));
    return std::nullopt;
  }
  // Without the lock a read-modify-write could lose another node's update, so the
  // file is not handed out unlocked.
  const int descriptor = opened.descriptor;
  switch (lockWholeFile(descriptor, lock, lockWaitBound)) {
    case LockOutcome::Taken:
      return RecordFile(descriptor, recordLength);
    case LockOutcome::HeldElsewhere:
      if (heldElsewhere != nullptr) *heldElsewhere = true;
      tellWhy(whyNot, "still locked by another node after " + durationText(lockWaitBound));
      break;
    case LockOutcome::Failed:
      tellWhy(whyNot, "cannot be locked: " + errorText(errno));
      break;
  }
  ::close(descriptor);
  return std::nullopt;
}

RecordFile::RecordFile(int descriptor, std::size_t recordLength)
    : descriptor_(descriptor), recordLength_(recordLength) {}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), recordLength_(other.recordLength_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    recordLength_ = other.recordLength_;
  }
  return *this;
}

// Closing the descriptor releases the lock.
RecordFile::~RecordFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::uintmax_t RecordFile::lengthInBytes() const {
  struct stat status {};
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) return 0;
  return static_cast<std::uintmax_t>(status.st_size);
}

std::optional<std::string> RecordFile::readAll(std::string* whyNot) const {
  if (descriptor_ < 0) {
    tellWhy(whyNot, "not open");
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(lengthInBytes()), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = pread(descriptor_, bytes.data() + filled, bytes.size() - filled,
                        static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      tellWhy(whyNot, errorText(errno));
      return std::nullopt;
    }
    if (got == 0) break;  // shorter than it was a moment ago
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

std::optional<std::string> RecordFile::readRecord(std::int32_t number) const {
  if (descriptor_ < 0 || number < 1) return std::nullopt;
  // Starts as zero bytes, so whatever lies past the end of the file stays zero.
  std::string record(recordLength_, '\0');
  off_t offset = recordOffset(number, recordLength_);
  std::size_t filled = 0;
  while (filled < record.size()) {
    ssize_t got = pread(descriptor_, record.data() + filled, record.size() - filled,
                        offset + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // end of file
    filled += static_cast<std::size_t>(got);
  }
  return record;
}

bool RecordFile::writeRecord(std::int32_t number, std::string_view bytes, std::string* whyNot) {
  if (descriptor_ < 0 || number < 1 || bytes.size() != recordLength_) {
    tellWhy(whyNot, "no such record");
    return false;
  }
  // A record that grows the file and fails part way (a full disk, a file-size limit)
  // is taken back whole: a torn tail would make the file no multiple of the record
  // length, and the next record added would land after the torn bytes.
  const std::uintmax_t lengthBefore = lengthInBytes();
  if (writeAt(recordOffset(number, recordLength_), bytes, whyNot)) return true;
  if (lengthInBytes() > lengthBefore) {
    while (ftruncate(descriptor_, static_cast<off_t>(lengthBefore)) != 0 && errno == EINTR) {
    }
  }
  return false;
}

bool RecordFile::writeAt(std::int64_t offset, std::string_view bytes, std::string* whyNot) {
  while (!bytes.empty()) {
    ssize_t written = pwrite(descriptor_, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      tellWhy(whyNot, errorText(errno));
      return false;
    }
    if (written == 0) {
      tellWhy(whyNot, "nothing could be written");
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

bool RecordFile::syncToDisk(std::string* whyNot) {
  if (descriptor_ >= 0 && fdatasync(descriptor_) == 0) return true;
  tellWhy(whyNot, descriptor_ < 0 ? "not open" : errorText(errno));
  return false;
}

}  // namespace gax::platform
