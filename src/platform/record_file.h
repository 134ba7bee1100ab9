#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gax::platform {

enum class FileLock { Shared, Exclusive };

// A file of fixed-length records, numbered from 1, opened for reading and writing
// (a missing file is created empty) and held under an advisory lock on the whole
// file for as long as it is open. The lock is an open-file-description lock, so
// closing another descriptor of the same file does not drop it, and several
// processes (the nodes of one board) can share the file.
class RecordFile {
 public:
  // Nothing when the file cannot be opened or created.
  static std::optional<RecordFile> open(const std::filesystem::path& path, std::size_t recordLength,
                                        FileLock lock);
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  std::uintmax_t lengthInBytes() const;
  // Record `number` as stored; the part of it that lies past the end of the file
  // reads as zero bytes. Nothing for a number below 1 or a failed read.
  std::optional<std::string> readRecord(std::int32_t number) const;
  // Writes the record in place with one write of its bytes. False on failure.
  bool writeRecord(std::int32_t number, std::string_view bytes);

 private:
  RecordFile(int descriptor, std::size_t recordLength);
  int descriptor_ = -1;
  std::size_t recordLength_ = 0;
};

}  // namespace gax::platform
