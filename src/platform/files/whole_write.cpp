/*
 * Hands the remaining bytes to write until none are left, so empty input succeeds without a system
 * call.
 */
#include "platform/files/whole_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace gax::platform {

bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      // Retrying could loop forever, and a zero return sets no errno of its own.
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace gax::platform
