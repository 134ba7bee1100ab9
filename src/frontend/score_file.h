#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"
#include "game/turn_loop.h"
#include "platform/files/record_file.h"

namespace gax::frontend {

inline constexpr std::string_view kScoreFileName = "gaxscore.dat";
inline constexpr std::size_t kScoreRecordLength = 28;
inline constexpr std::size_t kHandleLength = 16;
// The title of the scoreboard screen.
inline constexpr std::string_view kScoreboardTitle = "GAX High Scores";

// One caller's line of the score file, as stored: three 32-bit little-endian numbers,
// then the name cut or blank-padded to 16 bytes.
struct ScoreRecord {
  std::int32_t highScore = 0;
  std::int32_t userNumber = 0;
  std::int32_t gamesPlayed = 0;
  std::string handle = std::string(kHandleLength, ' ');
  friend bool operator==(const ScoreRecord&, const ScoreRecord&) = default;
};

// The name as the handle field holds it: its first 16 bytes, padded with blanks.
std::string makeHandle(std::string_view name);
std::string encodeScoreRecord(const ScoreRecord& record);
// A record cut short by the end of the file reads as zero numbers and blank handle
// bytes for the part that is missing.
ScoreRecord decodeScoreRecord(std::string_view bytes);

// The file length in records, a half record going to the even neighbour; at most 32767.
std::int16_t scoreRecordCount(std::uintmax_t lengthInBytes);

// A number as the scoreboard and the menu prompt show it: decimal, without the sign
// position (so without a minus sign).
std::string decimalWithoutSign(std::int64_t value);
// "handle UUUUUUU HHHHHHHHHHHH GGGGGGG"; a number too wide for its column pushes the rest on.
std::string formatScoreRow(const ScoreRecord& record);

// The score file of the door: in its home directory, whatever the case of its name.
std::filesystem::path scoreFilePath(const door::DoorContext& door);
std::filesystem::path scoreFilePathIn(const std::filesystem::path& doorDirectory);

// Every record, in file order, read under a shared lock that is released on return.
std::vector<ScoreRecord> readScoreRecords(const std::filesystem::path& scoreFile);

// The records as they stand, read under a shared lock that is held for as long as the
// object lives: what is made of them and written meanwhile (the bulletins) is out
// before any node records the next game, so an older table never replaces a newer one.
class ScoreSnapshot {
 public:
  // A missing file gives no records and is not created. Nothing when the file is there
  // but cannot be opened, locked within `lockWait` or read; `whyNot`, when given, says
  // why.
  static std::optional<ScoreSnapshot> take(
      const std::filesystem::path& scoreFile, std::string* whyNot = nullptr,
      std::chrono::milliseconds lockWait = platform::files::RecordFile::kLockWaitBound);

  const std::vector<ScoreRecord>& records() const { return records_; }
  // 0 for a missing file.
  std::uintmax_t lengthInBytes() const { return lengthInBytes_; }

 private:
  ScoreSnapshot() = default;
  std::optional<platform::files::RecordFile> file_;  // holds the lock
  std::vector<ScoreRecord> records_;
  std::uintmax_t lengthInBytes_ = 0;
};
// The caller's record gets the game (high score kept or raised, one game more), or a new
// record is added after the last. The whole update holds an exclusive lock, so that nodes
// ending games at the same moment neither lose nor duplicate a record. False when the
// file cannot be opened, locked within `lockWait` or written; nothing else in it is
// touched then, and `whyNot`, when given, says why.
bool storeResult(const std::filesystem::path& scoreFile, std::int16_t userNumber,
                 std::string_view userName, std::int16_t finalCount, std::string* whyNot = nullptr,
                 std::chrono::milliseconds lockWait = platform::files::RecordFile::kLockWaitBound);
// The same for a caller known by name (the drop file gave no user number): the record
// whose handle, without its trailing blanks, is the name as it is stored (its first 16
// bytes, without trailing blanks), or a new one numbered by its place, found and written
// under the one lock. The caller's record number; nothing on failure.
std::optional<std::int16_t> storeResultByName(
    const std::filesystem::path& scoreFile, std::string_view userName, std::int16_t finalCount,
    std::string* whyNot = nullptr,
    std::chrono::milliseconds lockWait = platform::files::RecordFile::kLockWaitBound);
// The number of the first record whose handle, without its trailing blanks, is the name
// as it is stored; otherwise the record count + 1. Creates an empty score file when none
// exists.
std::int16_t findUserNumberByName(const std::filesystem::path& scoreFile,
                                  std::string_view userName);

// How a caller's record is found: by the board's user number, or (for a caller the
// drop file gave no number) by the name as the handle field holds it.
struct CallerKey {
  std::int16_t userNumber;
  std::optional<std::string> storedName;
};
CallerKey callerKeyOf(const door::DoorSession& session);
// The name as the handle field holds it, without its trailing blanks.
std::string storedName(std::string_view userName);
// A record with one game more, ended with `finalCount`: the high score kept or raised.
ScoreRecord withGame(ScoreRecord record, std::int16_t finalCount);
// The record `number` of a file the caller holds locked; nothing when the file does not
// hold all of it.
std::optional<ScoreRecord> recordInLockedFile(const platform::files::RecordFile& file,
                                              std::int16_t number);
// What storeInLockedFile writes: the caller's record (found, or the one added after the
// last) as it is with the game. Nothing, with `whyNot`, when the file cannot take it.
struct PlannedRecord {
  std::int16_t number;
  ScoreRecord record;
};
std::optional<PlannedRecord> planInLockedFile(const platform::files::RecordFile& file,
                                              const CallerKey& key, std::string_view userName,
                                              std::int16_t finalCount, std::string* whyNot);
// The update of storeResult and storeResultByName, in a score file the caller holds
// under its exclusive lock. The record number written, or nothing with `whyNot`.
std::optional<std::int16_t> storeInLockedFile(platform::files::RecordFile& file,
                                              const CallerKey& key, std::string_view userName,
                                              std::int16_t finalCount, std::string* whyNot);

// The scoreboard screen (menu key "V").
void showScoreboard(door::DoorContext& door);
// Records the game that has just ended for the session's caller (and in the league
// journal, when the board keeps a league), then asks for any key. A game that cannot
// be recorded is told to the sysop in one bbs.log line.
void recordResult(door::DoorContext& door, const game::GameResult& game);

}  // namespace gax::frontend
