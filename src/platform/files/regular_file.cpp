#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gax::platform {

namespace {

// EISDIR or EINVAL for what is there and is no regular file; 0 otherwise.
int notARegularFile(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return 0;
  return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

OpenedFile openRegularFile(const std::filesystem::path& path, int flags, int mode) {
  // A device is not even opened: opening some (a tape, a modem line) does something.
  struct stat found {};
  if (stat(path.c_str(), &found) == 0 && notARegularFile(found) != 0) {
    return OpenedFile{-1, notARegularFile(found)};
  }
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return OpenedFile{-1, errno};
  // Checked again on what was opened: the name may have been replaced meanwhile.
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || notARegularFile(status) != 0) {
    const int error = notARegularFile(status) != 0 ? notARegularFile(status) : EINVAL;
    ::close(descriptor);
    return OpenedFile{-1, error};
  }
  // Reads and writes of a regular file never wait on O_NONBLOCK anyway; it goes so
  // that a lock or a read does not see a flag it was not meant for.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return OpenedFile{descriptor, 0};
}

}  // namespace gax::platform
