/*
 * Gives a test a tmpfs of a fixed number of pages that it can exhaust and free again. The
 * constructor makes a fresh directory and mounts on it, fillUp() grows one filler file until space
 * runs out, and makeRoom() deletes that file. Both writers go through writeAll(), whose errno
 * result lets fillUp() tell a full file system from another failure.
 */
#include "doubles/full_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace gax::testing {

namespace {

constexpr std::string_view kFillerName = ".filler";

// Every byte of `bytes`, or the errno of the write that failed.
int writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written == 0 ? ENOSPC : errno;
    // A short write is normal near the limit: the rest is tried again, and that write reports the
    // error.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

FullFileSystem::FullFileSystem(std::size_t pages) {
  std::string pattern = (std::filesystem::temp_directory_path() / "gax-fullfs-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so pattern must be a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) {
    whyNot_ = std::strerror(errno);
    return;
  }
  path_ = pattern;
  const std::string options = "size=" + std::to_string(pages * kPageSize) + ",mode=0755";
  if (::mount("gax-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    whyNot_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

FullFileSystem::~FullFileSystem() {
  // Unmounting comes first, since a directory cannot be removed while it is a mount point;
  // MNT_DETACH succeeds even with files still open there.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool FullFileSystem::addFile(std::string_view name, std::string_view content) const {
  int descriptor = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const int error = writeAll(descriptor, content);
  ::close(descriptor);
  return error == 0;
}

bool FullFileSystem::fillUp() const {
  int descriptor = ::open((path_ / kFillerName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const std::string page(kPageSize, 'f');
  int error = 0;
  while ((error = writeAll(descriptor, page)) == 0) {
  }
  ::close(descriptor);
  return error == ENOSPC;
}

void FullFileSystem::makeRoom() const {
  std::error_code ignored;
  std::filesystem::remove(path_ / kFillerName, ignored);
}

}  // namespace gax::testing
