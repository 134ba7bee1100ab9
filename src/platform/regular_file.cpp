#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gax::platform {

OpenedFile openRegularFile(const std::filesystem::path& path, int flags, int mode) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return OpenedFile{-1, errno};
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(descriptor);
    return OpenedFile{-1, error};
  }
  // Reads and writes of a regular file never wait on O_NONBLOCK anyway; it goes so
  // that a lock or a read does not see a flag it was not meant for.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return OpenedFile{descriptor, 0};
}

}  // namespace gax::platform
