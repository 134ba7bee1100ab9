#include "platform/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/regular_file.h"
#include "platform/files/why_not.h"

namespace gax::platform {

namespace {

std::string openError(int error) {
  return error == EINVAL || error == EISDIR ? "not a regular file" : errorText(error);
}

// Fills `bytes` from `offset` on; false on a read error. Stops early at the end of the
// file, which may have shrunk since it was measured.
bool readAt(int descriptor, off_t offset, std::string& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = pread(descriptor, bytes.data() + filled, bytes.size() - filled,
                        offset + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return true;
}

// The length, or -1 when it cannot be found.
off_t lengthOf(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 ? status.st_size : -1;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string* whyNot) {
  OpenedFile file = openRegularFile(path, O_RDONLY);
  if (file.descriptor < 0) {
    tellWhy(whyNot, openError(file.error));
    return std::nullopt;
  }
  std::optional<std::string> result;
  const off_t length = lengthOf(file.descriptor);
  if (length < 0) {
    tellWhy(whyNot, lastError());
  } else if (static_cast<std::uintmax_t>(length) > maxBytes) {
    tellWhy(whyNot, "larger than " + std::to_string(maxBytes) + " bytes");
  } else {
    // One byte more than the length: a file that grew meanwhile is found too large
    // rather than read in part.
    std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
    if (!readAt(file.descriptor, 0, bytes)) {
      tellWhy(whyNot, lastError());
    } else if (bytes.size() > maxBytes) {
      tellWhy(whyNot, "larger than " + std::to_string(maxBytes) + " bytes");
    } else {
      result = std::move(bytes);
    }
  }
  ::close(file.descriptor);
  return result;
}

std::optional<std::string> readFileTail(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string* whyNot) {
  OpenedFile file = openRegularFile(path, O_RDONLY);
  if (file.descriptor < 0) {
    if (file.error == ENOENT) return std::string();
    tellWhy(whyNot, openError(file.error));
    return std::nullopt;
  }
  std::optional<std::string> result;
  const off_t length = lengthOf(file.descriptor);
  const off_t start =
      length > static_cast<off_t>(maxBytes) ? length - static_cast<off_t>(maxBytes) : 0;
  std::string bytes(static_cast<std::size_t>(length < 0 ? 0 : length - start), '\0');
  if (length >= 0 && readAt(file.descriptor, start, bytes)) {
    result = std::move(bytes);
  } else {
    tellWhy(whyNot, lastError());
  }
  ::close(file.descriptor);
  return result;
}

}  // namespace gax::platform
