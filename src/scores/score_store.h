#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/record_file.h"
#include "scores/score_record.h"

// The score file on the disk: found in the door directory, read whole in one pass and
// written a record in place, always under its lock, so that the nodes of one board
// playing at once neither lose nor duplicate a record and never see one half written.
namespace gax::scores {

inline constexpr std::string_view kScoreFileName = "gaxscore.dat";
inline constexpr std::chrono::milliseconds kLockWaitBound = platform::RecordFile::kLockWaitBound;

// The score file of the door in `doorDirectory`, whatever the case of its name.
std::filesystem::path scoreFilePathIn(const std::filesystem::path& doorDirectory);

// The records of the file's bytes, in file order, every place kept (a vacant one too),
// as the file's length counts them (scoreRecordCount): views into `fileBytes`, which
// must outlive them.
std::vector<std::string_view> recordBytesOf(std::string_view fileBytes);

// The callers' records, in file order (the places of removed callers left out), read in
// one pass under a shared lock that is released on return. None when the file cannot be
// read. The door's scoreboard has always left an empty file where there was none, as its
// caller lookup does; the sysop's commands read with ScoreSnapshot, which creates nothing.
std::vector<ScoreRecord> readScoreRecords(const std::filesystem::path& scoreFile);

// The records as they stand, read under a shared lock that is held for as long as the
// object lives: what is made of them and written meanwhile (the bulletins) is out
// before any node records the next game, so an older table never replaces a newer one.
class ScoreSnapshot {
 public:
  // A missing file gives no records and is not created. Nothing when the file is there
  // but cannot be opened, locked within `lockWait` or read; `whyNot`, when given, says
  // why.
  static std::optional<ScoreSnapshot> take(const std::filesystem::path& scoreFile,
                                           std::string* whyNot = nullptr,
                                           std::chrono::milliseconds lockWait = kLockWaitBound);

  // The callers' records in file order; the places of removed callers are left out.
  const std::vector<ScoreRecord>& records() const { return records_; }
  // 0 for a missing file.
  std::uintmax_t lengthInBytes() const { return lengthInBytes_; }

 private:
  ScoreSnapshot() = default;
  std::optional<platform::RecordFile> file_;  // holds the lock
  std::vector<ScoreRecord> records_;
  std::uintmax_t lengthInBytes_ = 0;
};

// What a recording writes: the caller's record (found, or the one added after the last)
// as it is with the game.
struct PlannedRecord {
  std::int16_t number;
  ScoreRecord record;
};

// The score file open under its exclusive lock, for as long as the object lives: a
// game's recording, and the sysop's maintenance.
class LockedScoreFile {
 public:
  // Creates a missing file (a recorded game is the one thing that does). Nothing, with
  // `whyNot`, when it cannot be opened, created or locked within `lockWait`.
  static std::optional<LockedScoreFile> open(const std::filesystem::path& scoreFile,
                                             std::string* whyNot = nullptr,
                                             std::chrono::milliseconds lockWait = kLockWaitBound);
  // The same for a file that is there; `missing` is set when it is not.
  static std::optional<LockedScoreFile> openExisting(
      const std::filesystem::path& scoreFile, std::string* whyNot, bool* missing,
      std::chrono::milliseconds lockWait = kLockWaitBound);

  std::uintmax_t lengthInBytes() const { return file_.lengthInBytes(); }
  // The whole file, in one read (recordBytesOf divides it); nothing, with `whyNot`, on
  // a failed read.
  std::optional<std::string> readBytes(std::string* whyNot) const { return file_.readAll(whyNot); }
  // The record `number`; nothing when the file does not hold all of it.
  std::optional<ScoreRecord> record(std::int16_t number) const;
  // The caller's record with the game, found in one read of the file. Nothing, with
  // `whyNot`, when the file cannot be read or is full.
  std::optional<PlannedRecord> plan(const CallerKey& key, std::string_view userName,
                                    std::int16_t finalCount, std::string* whyNot) const;
  // plan() written; the record number, or nothing with `whyNot`.
  std::optional<std::int16_t> store(const CallerKey& key, std::string_view userName,
                                    std::int16_t finalCount, std::string* whyNot);
  // One record's bytes in place, in one write.
  bool write(std::int16_t number, std::string_view recordBytes, std::string* whyNot);
  bool syncToDisk(std::string* whyNot = nullptr) { return file_.syncToDisk(whyNot); }

 private:
  explicit LockedScoreFile(platform::RecordFile file) : file_(std::move(file)) {}
  platform::RecordFile file_;
};

// The caller's record gets the game (high score kept or raised, one game more), or a new
// record is added after the last. The whole update holds an exclusive lock, so that nodes
// ending games at the same moment neither lose nor duplicate a record. False when the
// file cannot be opened, locked within `lockWait` or written; nothing else in it is
// touched then, and `whyNot`, when given, says why.
bool storeResult(const std::filesystem::path& scoreFile, std::int16_t userNumber,
                 std::string_view userName, std::int16_t finalCount, std::string* whyNot = nullptr,
                 std::chrono::milliseconds lockWait = kLockWaitBound);
// The same for a caller known by name (the drop file gave no user number): the record
// whose handle, without its trailing blanks, is the name as it is stored (its first 16
// bytes, without trailing blanks), or a new one numbered by its place, found and written
// under the one lock (numbered below zero with `numberedBelowZero`, see CallerKey). The
// caller's record number; nothing on failure.
std::optional<std::int16_t> storeResultByName(const std::filesystem::path& scoreFile,
                                              std::string_view userName, std::int16_t finalCount,
                                              std::string* whyNot = nullptr,
                                              std::chrono::milliseconds lockWait = kLockWaitBound,
                                              bool numberedBelowZero = false);
// The number of the first record whose handle, without its trailing blanks, is the name
// as it is stored; otherwise the record count + 1. Creates an empty score file when none
// exists, as the door has always done when a caller known by name comes in.
std::int16_t findUserNumberByName(const std::filesystem::path& scoreFile,
                                  std::string_view userName);

}  // namespace gax::scores
