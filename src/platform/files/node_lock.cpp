#include "platform/files/node_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/files/why_not.h"

namespace gax::platform {

namespace {

constexpr mode_t kLockFileMode = 0644;
constexpr std::size_t kPidTextLength = 32;

bool lockWholeFile(int descriptor) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;
  region.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (fcntl(descriptor, F_OFD_SETLK, &region) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The process id at the start of the file; nothing when it holds none (a holder that
// has just taken the lock and not yet written its id).
std::optional<long> pidInFile(int descriptor) {
  std::array<char, kPidTextLength> text{};
  ssize_t count = 0;
  do {
    count = pread(descriptor, text.data(), text.size(), 0);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) return std::nullopt;
  long pid = 0;
  const char* end = text.data() + count;
  auto [next, error] = std::from_chars(text.data(), end, pid);
  if (error != std::errc() || pid <= 0 || (next != end && *next != '\n')) return std::nullopt;
  return pid;
}

bool writePid(int descriptor) {
  const std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(descriptor, 0) != 0) return false;
  ssize_t written = 0;
  do {
    written = pwrite(descriptor, text.data(), text.size(), 0);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(text.size());
}

}  // namespace

NodeClaim NodeLock::claim(const std::filesystem::path& path) {
  NodeClaim claim;
  // O_NOFOLLOW: the door's own file, not whatever a link put in its place.
  const int descriptor =
      open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kLockFileMode);
  if (descriptor < 0) {
    claim.error = errorText(errno);
    return claim;
  }
  if (!lockWholeFile(descriptor)) {
    const int error = errno;
    if (error == EAGAIN || error == EACCES) {
      claim.heldElsewhere = true;
      claim.holderPid = pidInFile(descriptor);
    } else {
      claim.error = errorText(error);
    }
    close(descriptor);
    return claim;
  }
  if (!writePid(descriptor)) claim.error = errorText(errno);
  claim.lock = NodeLock(descriptor);
  return claim;
}

NodeLock::NodeLock(NodeLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

NodeLock& NodeLock::operator=(NodeLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// Closing the descriptor releases the lock.
NodeLock::~NodeLock() {
  if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace gax::platform
