#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files/whole_write.h"
#include "platform/files/why_not.h"

namespace gax::platform::files {

namespace {

constexpr mode_t kPublishedFileMode = 0644;
// mkostemp replaces these six characters with a name no other file in the directory has.
constexpr std::string_view kUniqueSuffix = ".XXXXXX";

std::filesystem::path directoryOf(const std::filesystem::path& path) {
  std::filesystem::path directory = path.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

// The rename itself is on the disk only once the directory is: a crash right after
// would otherwise bring the old file back. A directory that cannot be flushed does not
// undo the rename, which every reader already sees.
void flushDirectory(const std::filesystem::path& directory) {
  int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// What makeInto() says when the maker failed without a failed write: no error number
// is that.
constexpr int kNotMade = -1;

// 0 when `make` handed all its bytes to the descriptor; otherwise the error number of
// the write that failed, or kNotMade.
int makeInto(int descriptor, const FileMaker& make) {
  int writeError = 0;
  const FileSink sink = [descriptor, &writeError](std::string_view piece) {
    if (writeError != 0) return false;
    if (!writeAll(descriptor, piece)) writeError = errno;
    return writeError == 0;
  };
  const bool made = make(sink);
  if (writeError != 0) return writeError;
  return made ? 0 : kNotMade;
}

std::string reasonFor(int error) {
  return error == kNotMade ? "its bytes could not all be made" : errorText(error);
}

}  // namespace

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* whyNot) {
  return replaceFileAtomically(
      path, [bytes](const FileSink& sink) { return sink(bytes); }, whyNot);
}

bool replaceFileAtomically(const std::filesystem::path& path, const FileMaker& make,
                           std::string* whyNot) {
  if (path.filename().empty()) {
    tellWhy(whyNot, "no file name in " + path.string());
    return false;
  }
  const std::filesystem::path directory = directoryOf(path);
  // A dot file: a board that lists the directory does not offer it while it is written.
  std::string temporary =
      (directory / ("." + path.filename().string() + std::string(kUniqueSuffix))).string();
  int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    tellWhy(whyNot, "cannot create a file in " + directory.string() + ": " + errorText(errno));
    return false;
  }
  std::string step = "cannot write " + temporary;
  int error = makeInto(descriptor, make);
  if (error == 0 && ::fchmod(descriptor, kPublishedFileMode) != 0) error = errno;
  if (error == 0 && ::fsync(descriptor) != 0) {
    error = errno;
    step = "cannot flush " + temporary;
  }
  if (::close(descriptor) != 0 && error == 0) {
    error = errno;
    step = "cannot close " + temporary;
  }
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    step = "cannot rename " + temporary + " to " + path.string();
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    tellWhy(whyNot, step + ": " + reasonFor(error));
    return false;
  }
  flushDirectory(directory);
  return true;
}

}  // namespace gax::platform::files
