#pragma once

#include <chrono>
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
  // How long an open waits for another process's conflicting lock. A node that is
  // stopped (SIGSTOP, a debugger) while it holds the lock then costs the others what
  // they meant to write, never their session.
  static constexpr std::chrono::milliseconds kLockWaitBound{10'000};
  static constexpr std::chrono::milliseconds kLockRetryInterval{20};

  // Nothing when the file cannot be opened or created, is not a regular file, or stays
  // locked for `lockWaitBound`; then `whyNot`, when given, says why.
  static std::optional<RecordFile> open(const std::filesystem::path& path, std::size_t recordLength,
                                        FileLock lock, std::string* whyNot = nullptr,
                                        std::chrono::milliseconds lockWaitBound = kLockWaitBound);
  // For reading only, under a shared lock: a missing file is not created (and `missing`,
  // when given, is set), and a file this process may read but not write can be read.
  static std::optional<RecordFile> openForReading(
      const std::filesystem::path& path, std::size_t recordLength, std::string* whyNot = nullptr,
      bool* missing = nullptr, std::chrono::milliseconds lockWaitBound = kLockWaitBound);
  // For reading and writing under `lock`, without creating a missing file (`missing`,
  // when given, is set then).
  static std::optional<RecordFile> openExisting(
      const std::filesystem::path& path, std::size_t recordLength, FileLock lock,
      std::string* whyNot = nullptr, bool* missing = nullptr,
      std::chrono::milliseconds lockWaitBound = kLockWaitBound);
  // One try for the lock, without waiting: nothing when another process holds a lock
  // that conflicts (`heldElsewhere` is set then) or the file cannot be opened or created.
  static std::optional<RecordFile> openIfFree(const std::filesystem::path& path,
                                              std::size_t recordLength, FileLock lock,
                                              bool* heldElsewhere, std::string* whyNot = nullptr);
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  std::uintmax_t lengthInBytes() const;
  // Record `number` as stored; the part of it that lies past the end of the file
  // reads as zero bytes. Nothing for a number below 1 or a failed read.
  std::optional<std::string> readRecord(std::int32_t number) const;
  // Every byte of the file, in one read of its length (a short read is continued).
  // Nothing, with `whyNot`, when it cannot be read.
  std::optional<std::string> readAll(std::string* whyNot = nullptr) const;
  // Writes the record in place with one write of its bytes (a short write is
  // continued). False on failure, with the reason in `whyNot` when given; a record
  // that was to grow the file then leaves it at the length it had.
  bool writeRecord(std::int32_t number, std::string_view bytes, std::string* whyNot = nullptr);
  // What has been written is on the disk when this returns true.
  bool syncToDisk(std::string* whyNot = nullptr);

 private:
  RecordFile(int descriptor, std::size_t recordLength);
  static std::optional<RecordFile> openLocked(const std::filesystem::path& path,
                                              std::size_t recordLength, int openFlags,
                                              FileLock lock, std::string* whyNot, bool* missing,
                                              std::chrono::milliseconds lockWaitBound,
                                              bool* heldElsewhere = nullptr);
  static std::optional<RecordFile> openAndLock(const std::filesystem::path& path,
                                               std::size_t recordLength, int openFlags,
                                               FileLock lock, std::string* whyNot, bool* missing,
                                               std::chrono::milliseconds lockWaitBound,
                                               bool* heldElsewhere);
  // Every byte at `offset`, short writes continued; false (and why) when the rest
  // cannot go.
  bool writeAt(std::int64_t offset, std::string_view bytes, std::string* whyNot);
  int descriptor_ = -1;
  std::size_t recordLength_ = 0;
};

}  // namespace gax::platform
