#include "platform/posix/nonblocking_write.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace gax::platform {
namespace {

constexpr int kNoDescriptor = -1;
// Where the kernel shows the process's open descriptors, each as a path to open again.
constexpr const char* kOwnDescriptors = "/proc/self/fd/";

// The description switched to non-blocking mode right now, and the flags it had: the
// one piece of state a signal handler must reach to put the board's flags back.
volatile std::sig_atomic_t switchedDescriptor = kNoDescriptor;
volatile std::sig_atomic_t switchedFlags = 0;

ssize_t writeOnce(int descriptor, std::string_view bytes, WriteMode mode) {
  if (mode == WriteMode::Socket) {
    return send(descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  return ::write(descriptor, bytes.data(), bytes.size());
}

ssize_t writeSharedOnce(int descriptor, std::string_view bytes) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0)
    return writeOnce(descriptor, bytes, WriteMode::Shared);
  switchedFlags = flags;
  switchedDescriptor = descriptor;
  if (fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    switchedDescriptor = kNoDescriptor;
    // Writing in blocking mode could hold the program: report no room instead.
    errno = EAGAIN;
    return -1;
  }
  const ssize_t written = writeOnce(descriptor, bytes, WriteMode::Shared);
  const int writeError = errno;
  fcntl(descriptor, F_SETFL, flags);
  switchedDescriptor = kNoDescriptor;
  errno = writeError;
  return written;
}

}  // namespace

WriteAttempt writeWithoutBlocking(int descriptor, std::string_view bytes, WriteMode mode) noexcept {
  if (bytes.empty()) return {};
  ssize_t written = 0;
  do {
    written = mode == WriteMode::Shared ? writeSharedOnce(descriptor, bytes)
                                        : writeOnce(descriptor, bytes, mode);
  } while (written < 0 && errno == EINTR);
  if (written >= 0) return WriteAttempt{static_cast<std::size_t>(written), false};
  return WriteAttempt{0, !isTransientError(errno)};
}

int reopenNonBlocking(int descriptor, int access) noexcept {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return kNoDescriptor;
  if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) return kNoDescriptor;
  try {
    const std::string path = kOwnDescriptors + std::to_string(descriptor);
    return open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } catch (...) {
    return kNoDescriptor;  // no memory for the path
  }
}

bool isTransientError(int error) noexcept {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

Room waitForRoom(int descriptor, std::chrono::milliseconds atMost) noexcept {
  constexpr short kGone = POLLERR | POLLHUP | POLLNVAL;
  pollfd entry{descriptor, POLLOUT, 0};
  const int ready = poll(&entry, descriptor < 0 ? 0 : 1, static_cast<int>(atMost.count()));
  if (ready <= 0) return Room::TimedOut;
  return (entry.revents & kGone) != 0 ? Room::Gone : Room::Ready;
}

void undoTemporaryNonBlocking() noexcept {
  const int descriptor = switchedDescriptor;
  if (descriptor == kNoDescriptor) return;
  fcntl(descriptor, F_SETFL, static_cast<int>(switchedFlags));
  switchedDescriptor = kNoDescriptor;
}

}  // namespace gax::platform
