#include "platform/nodes/posix_live_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "platform/files/whole_write.h"
#include "platform/posix/removal_at_end.h"

namespace gax::platform {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kEntryMode = 0600;
constexpr std::string_view kEntrySuffix = ".who";
constexpr std::string_view kTemporarySuffix = ".new";
// The other file a node keeps beside its entry: its link socket, removed with a stale entry.
constexpr std::string_view kSocketSuffix = ".sock";

flock wholeFile(short type) {
  flock region{};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;
  region.l_pid = 0;  // required for open-file-description locks
  return region;
}

bool lockForGood(int descriptor) {
  flock region = wholeFile(F_WRLCK);
  return fcntl(descriptor, F_OFD_SETLK, &region) == 0;
}

// Whether some live process holds the lock on the entry.
bool heldByItsOwner(int descriptor) {
  flock region = wholeFile(F_RDLCK);
  if (fcntl(descriptor, F_OFD_GETLK, &region) != 0) return true;  // unsure: leave it
  return region.l_type != F_UNLCK;
}

// The digits of a process id, nothing else: the only names an entry may have.
bool isEntryName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string reasonText(const std::string& what, int error) {
  return what + ": " + std::system_category().message(error);
}

bool readBounded(int descriptor, std::string& contents) {
  std::array<char, PosixLiveEntries::kContentsLimit + 1> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = read(descriptor, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > PosixLiveEntries::kContentsLimit) return false;
  contents.assign(buffer.data(), filled);
  return true;
}

}  // namespace

std::unique_ptr<PosixLiveEntries> PosixLiveEntries::open(const std::filesystem::path& directory,
                                                         std::string* whyNot) {
  auto tell = [whyNot](const std::string& reason) {
    if (whyNot != nullptr) *whyNot = reason;
    return nullptr;
  };
  if (mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return tell(reasonText(directory.string(), errno));
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) return tell(reasonText(directory.string(), errno));
  if (!S_ISDIR(status.st_mode)) return tell(directory.string() + " is not a directory");
  if (status.st_uid != geteuid()) return tell(directory.string() + " belongs to another user");
  if ((status.st_mode & 077) != 0) {
    return tell(directory.string() + " may be used by other users (it must be mode 0700)");
  }
  return std::unique_ptr<PosixLiveEntries>(new PosixLiveEntries(directory));
}

PosixLiveEntries::PosixLiveEntries(std::filesystem::path directory)
    : directory_(std::move(directory)), ownName_(std::to_string(getpid())) {}

PosixLiveEntries::~PosixLiveEntries() {
  withdraw();
}

std::filesystem::path PosixLiveEntries::entryPath(const std::string& name) const {
  return directory_ / (name + std::string(kEntrySuffix));
}

bool PosixLiveEntries::publish(std::string_view contents) {
  if (contents.size() > kContentsLimit) return false;
  const std::filesystem::path temporary =
      directory_ / (ownName_ + std::string(kEntrySuffix) + std::string(kTemporarySuffix));
  unlink(temporary.c_str());
  const int descriptor =
      ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kEntryMode);
  if (descriptor < 0) return false;
  if (!lockForGood(descriptor) || !writeAll(descriptor, contents) ||
      rename(temporary.c_str(), entryPath(ownName_).c_str()) != 0) {
    close(descriptor);
    unlink(temporary.c_str());
    return false;
  }
  // The old entry's lock goes with its descriptor; the new one is locked already.
  if (held_ >= 0) close(held_);
  held_ = descriptor;
  if (removalAtEnd_ < 0) removalAtEnd_ = registerRemovalAtEnd(entryPath(ownName_));
  return true;
}

void PosixLiveEntries::withdraw() {
  if (held_ < 0) return;
  clearRemovalAtEnd(removalAtEnd_);
  removalAtEnd_ = -1;
  unlink(entryPath(ownName_).c_str());
  close(held_);
  held_ = -1;
}

std::vector<LiveEntry> PosixLiveEntries::list() {
  std::vector<LiveEntry> entries;
  DIR* listing = opendir(directory_.c_str());
  if (listing == nullptr) return entries;
  while (const dirent* item = readdir(listing)) {
    std::string_view file(item->d_name);
    if (file.size() <= kEntrySuffix.size() || !file.ends_with(kEntrySuffix)) continue;
    const std::string name(file.substr(0, file.size() - kEntrySuffix.size()));
    if (!isEntryName(name)) continue;
    const std::filesystem::path path = entryPath(name);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat status {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && !heldByItsOwner(descriptor)) {
      // Its owner died without taking it away: nobody is there.
      unlink(path.c_str());
      unlink((directory_ / (name + std::string(kSocketSuffix))).c_str());
    } else if (regular) {
      LiveEntry entry{name, {}};
      if (readBounded(descriptor, entry.contents)) entries.push_back(std::move(entry));
    }
    close(descriptor);
  }
  closedir(listing);
  return entries;
}

std::int64_t PosixLiveEntries::wallClockSeconds() const {
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace gax::platform
