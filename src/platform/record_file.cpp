#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace gax::platform {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr int kOpenFlags = O_RDWR | O_CREAT | O_CLOEXEC;

short lockType(FileLock lock) {
  return lock == FileLock::Exclusive ? F_WRLCK : F_RDLCK;
}

// Waits for the lock on the whole file. An open-file-description lock belongs to this
// descriptor alone: closing some other descriptor of the same file leaves it in place.
bool lockWholeFile(int descriptor, FileLock lock) {
  struct flock region {};
  region.l_type = lockType(lock);
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;  // to the end of the file, however long it grows
  region.l_pid = 0;  // required for open-file-description locks
  int result = 0;
  do {
    result = fcntl(descriptor, F_OFD_SETLKW, &region);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

off_t recordOffset(std::int32_t number, std::size_t recordLength) {
  return static_cast<off_t>(number - 1) * static_cast<off_t>(recordLength);
}

}  // namespace

std::optional<RecordFile> RecordFile::open(const std::filesystem::path& path,
                                           std::size_t recordLength, FileLock lock) {
  int descriptor = 0;
  do {
    descriptor = ::open(path.c_str(), kOpenFlags, kNewFileMode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::nullopt;
  // Without the lock a read-modify-write could lose another node's update, so the
  // file is not handed out unlocked.
  if (!lockWholeFile(descriptor, lock)) {
    ::close(descriptor);
    return std::nullopt;
  }
  return RecordFile(descriptor, recordLength);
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

bool RecordFile::writeRecord(std::int32_t number, std::string_view bytes) {
  if (descriptor_ < 0 || number < 1 || bytes.size() != recordLength_) return false;
  off_t offset = recordOffset(number, recordLength_);
  ssize_t written = 0;
  do {
    written = pwrite(descriptor_, bytes.data(), bytes.size(), offset);
  } while (written < 0 && errno == EINTR);
  return written >= 0 && static_cast<std::size_t>(written) == bytes.size();
}

}  // namespace gax::platform
