/*
 * Creates and reads files meant for their owner alone. createPrivateFile() removes its file again
 * when a step after the creation fails; readPrivateFile() checks type, owner and mode, then leaves
 * the size bound to readWholeFile().
 */
#include "platform/files/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/bounded_read.h"
#include "platform/files/whole_write.h"
#include "platform/files/why_not.h"

namespace gax::platform {

namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kGroupAndOthers = 077;

}  // namespace

bool createPrivateFile(const std::filesystem::path& path, std::string_view bytes,
                       std::string* whyNot) {
  int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (descriptor < 0) {
    tellWhy(whyNot, errno == EEXIST ? "it is there already, and is not replaced" : lastError());
    return false;
  }
  // The umask may only take bits away; set exactly owner-only in any case.
  bool done =
      fchmod(descriptor, kOwnerOnly) == 0 && writeAll(descriptor, bytes) && fsync(descriptor) == 0;
  // The reason is taken before ::close and ::unlink run, since either may change errno.
  if (!done) tellWhy(whyNot, lastError());
  if (::close(descriptor) != 0 && done) {
    tellWhy(whyNot, lastError());
    done = false;
  }
  // A half-written key is no key: it goes, so that the next try can make one.
  if (!done) ::unlink(path.c_str());
  return done;
}

std::optional<std::string> readPrivateFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string* whyNot) {
  struct stat status {};
  // lstat looks at a symbolic link itself, so a link fails the regular-file test below instead of
  // being judged by its target.
  if (lstat(path.c_str(), &status) != 0) {
    tellWhy(whyNot, lastError());
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    tellWhy(whyNot, "not a regular file");
    return std::nullopt;
  }
  if (status.st_uid != geteuid()) {
    tellWhy(whyNot, "owned by another user");
    return std::nullopt;
  }
  // One group or other bit is enough to refuse: 0640 & 077 leaves 040, while 0600 and 0400 leave 0
  // and pass.
  if ((status.st_mode & kGroupAndOthers) != 0) {
    tellWhy(whyNot, "readable or writable by others (chmod 600 it)");
    return std::nullopt;
  }
  return readWholeFile(path, maxBytes, whyNot);
}

}  // namespace gax::platform
