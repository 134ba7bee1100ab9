/*
 * Gathers small writes in memory and passes them to the descriptor in larger pieces, keeping
 * failure in one flag. write() fills the buffer and flush() empties it; after a failed write later
 * bytes are dropped untried, and close() gives the verdict.
 */
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/files/regular_file.h"
#include "platform/files/whole_write.h"

namespace gax::platform::files {

namespace {

constexpr int kNewFileMode = 0666;

}  // namespace

std::optional<OutputFile> OutputFile::open(const std::filesystem::path& path, From from,
                                           int* error) {
  const int flags = O_WRONLY | O_CREAT | (from == From::Start ? O_TRUNC : O_APPEND);
  const OpenedFile opened = openRegularFile(path, flags, kNewFileMode);
  if (opened.descriptor < 0) {
    if (error != nullptr) *error = opened.error;
    return std::nullopt;
  }
  return OutputFile(opened.descriptor);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      gathered_(std::move(other.gathered_)),
      failed_(other.failed_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    gathered_ = std::move(other.gathered_);
    failed_ = other.failed_;
  }
  return *this;
}

OutputFile::~OutputFile() {
  close();
}

void OutputFile::write(std::string_view bytes) {
  // What is gathered goes out first, so that a large piece written directly cannot overtake it.
  // With 60000 bytes held, 6000 more would make 66000, above 65536, so the 60000 are flushed.
  if (gathered_.size() + bytes.size() > kGatheredBytes) flush();
  if (bytes.size() >= kGatheredBytes) {
    failed_ = failed_ || descriptor_ < 0 || !writeAll(descriptor_, bytes);
    return;
  }
  gathered_.append(bytes);
}

void OutputFile::flush() {
  if (gathered_.empty()) return;
  failed_ = failed_ || descriptor_ < 0 || !writeAll(descriptor_, gathered_);
  gathered_.clear();
}

bool OutputFile::close() {
  if (descriptor_ < 0) return !failed_;
  flush();
  // `failed_` stands last so that ::close runs even after a failed write; with descriptor_ already
  // -1, a second close() only repeats the result.
  failed_ = ::close(std::exchange(descriptor_, -1)) != 0 || failed_;
  return !failed_;
}

}  // namespace gax::platform::files
