/*
 * Reads a regular file at explicit offsets and, on top of that, splits it into lines. InputFile
 * owns one descriptor, -1 once moved from, and its reads keep no position, so several readers can
 * share it. LineReader keeps its own offset and one block, which next() consumes and refill()
 * replaces; it holds only a pointer to the InputFile, which must outlive it and not be moved
 * meanwhile.
 */
#include "platform/files/input_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/regular_file.h"

namespace gax::platform::files {

std::optional<InputFile> InputFile::open(const std::filesystem::path& path, int* error) {
  const OpenedFile opened = openRegularFile(path, O_RDONLY);
  if (opened.descriptor < 0) {
    if (error != nullptr) *error = opened.error;
    return std::nullopt;
  }
  return InputFile(opened.descriptor);
}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

InputFile::~InputFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<std::size_t> InputFile::readSomeAt(std::uint64_t offset, char* into,
                                                 std::size_t bytes) const {
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got =
        ::pread(descriptor_, into + done, bytes - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // An error discards the count of what was already read: the caller gets a count or a failure,
    // not both.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool InputFile::readAt(std::uint64_t offset, char* into, std::size_t bytes) const {
  const std::optional<std::size_t> got = readSomeAt(offset, into, bytes);
  return got && *got == bytes;
}

bool LineReader::refill() {
  block_.resize(kBlockBytes);
  const std::optional<std::size_t> got = file_->readSomeAt(offset_, block_.data(), kBlockBytes);
  if (!got) failed_ = true;
  block_.resize(got.value_or(0));
  offset_ += block_.size();
  at_ = 0;
  return !block_.empty();
}

// A line may span blocks, so pieces are appended until a line end turns up. For "ab\ncd" the calls
// give "ab" with `whole` true, "cd" with `whole` false, then false.
bool LineReader::next(std::string& line, bool& whole) {
  line.clear();
  bool any = false;
  for (;;) {
    if (at_ >= block_.size() && !refill()) {
      whole = false;
      return any && !failed_;
    }
    any = true;
    const std::size_t end = block_.find('\n', at_);
    if (end != std::string::npos) {
      line.append(block_, at_, end - at_);
      at_ = end + 1;
      whole = true;
      return true;
    }
    line.append(block_, at_);
    at_ = block_.size();
  }
}

}  // namespace gax::platform::files
