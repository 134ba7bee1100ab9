/*
 * Writes files and flushes them before reporting success. Both public functions open a file, pass
 * the bytes to writeAll(), flush and close, and a failure in any of these steps returns false with
 * the reason in `whyNot`. appendDurably() works on the file itself, while replaceFileAtomically()
 * fills a temporary file and renames it over the target. Most reasons come from errno, so
 * lastError() must run before another call can change it.
 */
#include "platform/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/regular_file.h"

namespace gax::platform {

namespace {

constexpr int kNewFileMode = 0644;
constexpr int kTemporaryNameTries = 16;

void tellWhy(std::string* whyNot, const std::string& reason) {
  if (whyNot != nullptr) *whyNot = reason;
}

std::string lastError() {
  return std::system_category().message(errno);
}

bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    // write() sets no errno for a count of zero; EIO supplies a reason, and returning avoids an
    // endless loop.
    if (count == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// A rename is only on the disk once the directory that holds the name is flushed.
void syncDirectoryOf(const std::filesystem::path& path) {
  std::filesystem::path directory = path.parent_path();
  // A bare file name has no parent path; its directory is the current one.
  if (directory.empty()) directory = ".";
  int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already happened, so a failure here is not reported.
  if (descriptor < 0) return;
  fsync(descriptor);
  ::close(descriptor);
}

// A new file next to `path`, made by this call alone (O_EXCL), with its name.
int createTemporaryBeside(const std::filesystem::path& path, std::filesystem::path& made) {
  std::random_device entropy;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
    made = path;
    made += suffix;
    int descriptor =
        ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    // Only a name already taken is worth another try; other errors go straight back with errno
    // intact.
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool appendDurably(const std::filesystem::path& path, std::string_view bytes, std::string* whyNot) {
  OpenedFile file = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, kNewFileMode);
  if (file.descriptor < 0) {
    tellWhy(whyNot, file.error == EINVAL ? "not a regular file"
                                         : std::system_category().message(file.error));
    return false;
  }
  bool done = writeAll(file.descriptor, bytes) && fdatasync(file.descriptor) == 0;
  if (!done) tellWhy(whyNot, lastError());
  // The descriptor is closed even after a failure, but `done` keeps the first reason from being
  // overwritten.
  if (::close(file.descriptor) != 0 && done) {
    tellWhy(whyNot, lastError());
    done = false;
  }
  return done;
}

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* whyNot) {
  std::filesystem::path temporary;
  int descriptor = createTemporaryBeside(path, temporary);
  if (descriptor < 0) {
    tellWhy(whyNot, "cannot create a temporary file beside it: " + lastError());
    return false;
  }
  // The flush must precede the rename, or a crash could leave the final name on incomplete
  // content.
  bool done = writeAll(descriptor, bytes) && fsync(descriptor) == 0;
  if (!done) tellWhy(whyNot, lastError());
  if (::close(descriptor) != 0 && done) {
    tellWhy(whyNot, lastError());
    done = false;
  }
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) {
    tellWhy(whyNot, lastError());
    done = false;
  }
  if (!done) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncDirectoryOf(path);
  return true;
}

}  // namespace gax::platform
