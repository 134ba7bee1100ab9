#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace gax::platform::files {

// A regular file opened for reading, read at the offsets asked for (each read one
// pread, continued when short), closed with the object. The program's own files are
// read through it rather than through the standard streams, which would bring their
// locale machinery into every node's memory.
class InputFile {
 public:
  // Nothing when the file cannot be opened or is not a regular file; then `error`,
  // when given, is the system's error number.
  static std::optional<InputFile> open(const std::filesystem::path& path, int* error = nullptr);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Exactly `bytes` bytes from `offset` into `into`; false when the file ends before
  // them or cannot be read.
  bool readAt(std::uint64_t offset, char* into, std::size_t bytes) const;
  // Up to `bytes` bytes from `offset`: how many were read (0 at the end of the file),
  // or nothing when the file cannot be read.
  std::optional<std::size_t> readSomeAt(std::uint64_t offset, char* into, std::size_t bytes) const;

 private:
  explicit InputFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// A file's lines from an offset, read a block at a time: the memory of a block and
// of the longest line.
class LineReader {
 public:
  LineReader(const InputFile& file, std::uint64_t offset) : file_(&file), offset_(offset) {}

  // The next line, without its line end, into `line`; `whole` says whether it had one
  // (only the file's last line may lack it). False at the end of the file, and when it
  // cannot be read (failed() then says so).
  bool next(std::string& line, bool& whole);
  bool failed() const { return failed_; }

 private:
  bool refill();

  static constexpr std::size_t kBlockBytes = 64 * 1024;
  const InputFile* file_;
  std::uint64_t offset_;
  std::string block_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace gax::platform::files
