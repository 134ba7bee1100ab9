/*
 * Keeps the callers' scores in a file of fixed 28-byte records, shows them as a table and adds
 * each finished game. Reading goes from the file length to a record count, then record by record
 * through the decoder. Writing goes the other way under one exclusive lock: find the caller's
 * record or choose the next free number, work out the new contents, encode them and write that
 * single record. A caller is matched either by user number or by name, and a CallerKey carries
 * that choice through the whole update. Nothing is cached between calls, so each operation sees
 * the file as it is at that moment.
 */
#include "frontend/score_file.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "door/drop_text.h"
#include "door/key_input.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "door/text_display.h"
#include "frontend/bulletin.h"
#include "frontend/league_recording.h"
#include "league/league_board.h"
#include "platform/files/record_file.h"
#include "platform/files/text_files.h"
#include "platform/text/printable_text.h"

namespace gax::frontend {

namespace {

// The three numbers fill bytes 0 to 11 and the handle bytes 12 to 27, which together make
// kScoreRecordLength. These offsets are the format on disk: moving one makes existing files read
// wrongly.
constexpr std::size_t kHighScoreOffset = 0;
constexpr std::size_t kUserNumberOffset = 4;
constexpr std::size_t kGamesPlayedOffset = 8;
constexpr std::size_t kHandleOffset = 12;
constexpr std::size_t kNumberWidth = 4;
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kByteMask = 0xFF;

// With the 16-byte handle and single blanks between, the columns end at 24, 37 and 45, which is
// where the headings below end too. Change a width and the header together.
constexpr std::size_t kUserColumnWidth = 7;
constexpr std::size_t kHighScoreColumnWidth = 12;
constexpr std::size_t kGamesColumnWidth = 7;

constexpr std::string_view kScoreboardHeader = "Handle              User   High Score   Games";

// Writes the lowest byte first, whatever the byte order of the machine: 300 becomes the bytes 44,
// 1, 0, 0. The string must already reach offset + 4, as nothing is appended here.
void putNumber(std::string& bytes, std::size_t offset, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < kNumberWidth; ++i) {
    bytes[offset + i] = static_cast<char>((bits >> (kBitsPerByte * i)) & kByteMask);
  }
}

// Bytes past the end of `bytes` count as zero.
std::int32_t getNumber(std::string_view bytes, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kNumberWidth && offset + i < bytes.size(); ++i) {
    // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise widen to a negative number and set all the higher bits as well.
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
            << (kBitsPerByte * i);
  }
  return static_cast<std::int32_t>(bits);
}

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// The bytes of record `number` that lie inside a file of `lengthInBytes`.
std::size_t bytesInsideFile(std::int32_t number, std::uintmax_t lengthInBytes) {
  std::uintmax_t start = static_cast<std::uintmax_t>(number - 1) * kScoreRecordLength;
  if (lengthInBytes <= start) return 0;
  return static_cast<std::size_t>(
      std::min<std::uintmax_t>(kScoreRecordLength, lengthInBytes - start));
}

std::optional<ScoreRecord> readScoreRecord(const platform::files::RecordFile& file,
                                           std::int32_t number) {
  std::optional<std::string> bytes = file.readRecord(number);
  if (!bytes) return std::nullopt;
  // Cuts the record to what the file really holds, so that the decoder fills in the rest by its
  // own rules rather than from whatever the buffer has there.
  bytes->resize(bytesInsideFile(number, file.lengthInBytes()));
  return decodeScoreRecord(*bytes);
}

}  // namespace

// Counts bytes, not characters. The result is exactly 16 bytes long for any input, which the
// encoder and the scoreboard columns rely on.
std::string makeHandle(std::string_view name) {
  std::string handle(name.substr(0, kHandleLength));
  handle.resize(kHandleLength, ' ');
  return handle;
}

std::string encodeScoreRecord(const ScoreRecord& record) {
  std::string bytes(kScoreRecordLength, '\0');
  putNumber(bytes, kHighScoreOffset, record.highScore);
  putNumber(bytes, kUserNumberOffset, record.userNumber);
  putNumber(bytes, kGamesPlayedOffset, record.gamesPlayed);
  // The handle goes through makeHandle again because the field is an ordinary string of any
  // length. Replacing 16 bytes by exactly 16 keeps the record at 28.
  bytes.replace(kHandleOffset, kHandleLength, makeHandle(record.handle));
  return bytes;
}

ScoreRecord decodeScoreRecord(std::string_view bytes) {
  ScoreRecord record;
  record.highScore = getNumber(bytes, kHighScoreOffset);
  record.userNumber = getNumber(bytes, kUserNumberOffset);
  record.gamesPlayed = getNumber(bytes, kGamesPlayedOffset);
  // A record that ends before its handle keeps the 16 blanks ScoreRecord starts with, and the
  // check keeps substr from being asked for a position past the end. With 14 bytes, the handle is
  // the two bytes present and 14 blanks.
  if (bytes.size() > kHandleOffset) record.handle = makeHandle(bytes.substr(kHandleOffset));
  return record;
}

// Doubling the remainder compares it with half a record without fractions. 41 bytes give 1 record,
// 43 give 2. At exactly half, 42 bytes (1.5) go up to 2 and 70 bytes (2.5) stay at 2. So the last
// record counted may be only partly in the file, and a shorter tail is not counted at all.
std::int16_t scoreRecordCount(std::uintmax_t lengthInBytes) {
  std::uintmax_t whole = lengthInBytes / kScoreRecordLength;
  std::uintmax_t twiceRest = 2 * (lengthInBytes % kScoreRecordLength);
  bool halfWayToOdd = twiceRest == kScoreRecordLength && whole % 2 == 1;
  if (twiceRest > kScoreRecordLength || halfWayToOdd) ++whole;
  constexpr auto kMostRecords =
      static_cast<std::uintmax_t>(std::numeric_limits<std::int16_t>::max());
  return static_cast<std::int16_t>(std::min(whole, kMostRecords));
}

std::string decimalWithoutSign(std::int64_t value) {
  std::string text = std::to_string(value);
  // The sign is taken off the text, not the value, since negating the lowest 64-bit number would
  // overflow.
  if (value < 0) text.erase(0, 1);
  return text;
}

// The handle is cleaned first and fitted to 16 bytes afterwards, so the columns stay in line
// whatever length the cleaned text has.
std::string formatScoreRow(const ScoreRecord& record) {
  // A handle stored before names were cleaned may hold terminal commands.
  return makeHandle(platform::text::printableText(record.handle)) + " " +
         padLeft(decimalWithoutSign(record.userNumber), kUserColumnWidth) + " " +
         padLeft(decimalWithoutSign(record.highScore), kHighScoreColumnWidth) + " " +
         padLeft(decimalWithoutSign(record.gamesPlayed), kGamesColumnWidth);
}

std::filesystem::path scoreFilePath(const door::DoorContext& door) {
  return scoreFilePathIn(door.homeDirectory);
}

std::filesystem::path scoreFilePathIn(const std::filesystem::path& doorDirectory) {
  return platform::files::resolveFileName(doorDirectory, kScoreFileName);
}

// Gives no reason for a failure: a file that cannot be opened looks the same as an empty one, and
// an unreadable record ends the list with those before it kept. ScoreSnapshot::take is the strict
// counterpart.
std::vector<ScoreRecord> readScoreRecords(const std::filesystem::path& scoreFile) {
  std::vector<ScoreRecord> records;
  std::optional<platform::files::RecordFile> file = platform::files::RecordFile::open(
      scoreFile, kScoreRecordLength, platform::files::FileLock::Shared);
  if (!file) return records;
  std::int16_t count = scoreRecordCount(file->lengthInBytes());
  // The counter is wider than the count on purpose. At 32767 records a 16-bit counter could not
  // pass the limit, and the loop would have no end.
  for (std::int32_t number = 1; number <= count; ++number) {
    std::optional<ScoreRecord> record = readScoreRecord(*file, number);
    if (!record) break;
    records.push_back(*record);
  }
  return records;
}

std::optional<ScoreSnapshot> ScoreSnapshot::take(const std::filesystem::path& scoreFile,
                                                 std::string* whyNot,
                                                 std::chrono::milliseconds lockWait) {
  ScoreSnapshot snapshot;
  bool missing = false;
  snapshot.file_ = platform::files::RecordFile::openForReading(scoreFile, kScoreRecordLength,
                                                               whyNot, &missing, lockWait);
  if (!snapshot.file_) {
    // A missing file is a valid result with no records and length 0, but such a snapshot has no
    // open file and so holds no lock.
    if (missing) return snapshot;
    return std::nullopt;
  }
  // The length is taken once, under the lock, and kept beside the records so that both describe
  // the same state of the file.
  snapshot.lengthInBytes_ = snapshot.file_->lengthInBytes();
  const std::int16_t count = scoreRecordCount(snapshot.lengthInBytes_);
  snapshot.records_.reserve(static_cast<std::size_t>(count));
  for (std::int32_t number = 1; number <= count; ++number) {
    std::optional<ScoreRecord> record = readScoreRecord(*snapshot.file_, number);
    // One unreadable record fails the whole snapshot, so that a table made from it is never
    // silently short.
    if (!record) {
      if (whyNot != nullptr) *whyNot = "record " + std::to_string(number) + " cannot be read";
      return std::nullopt;
    }
    snapshot.records_.push_back(std::move(*record));
  }
  return snapshot;
}

std::string storedName(std::string_view userName) {
  return std::string(withoutTrailingBlanks(makeHandle(userName)));
}

// Whether storedName is set decides how records are matched; the 0 beside a name is a filler that
// the look-up does not read.
CallerKey callerKeyOf(const door::DoorSession& session) {
  if (session.knownByName) return CallerKey{0, storedName(session.userName)};
  return CallerKey{session.userNumber, std::nullopt};
}

namespace {

// The name in the key must already be cut and stripped by storedName, because only the record's
// side is stripped here. A 20-byte name thus matches on its first 16 bytes.
bool recordBelongsTo(const ScoreRecord& record, const CallerKey& key) {
  if (key.storedName) return withoutTrailingBlanks(record.handle) == *key.storedName;
  return record.userNumber == key.userNumber;
}

// The whole look-up and update under one exclusive lock. The record number written,
// or nothing (and `whyNot` says why) when the file cannot be opened, locked within
// `lockWait`, read or written.
std::optional<std::int16_t> storeUnderLock(const std::filesystem::path& scoreFile,
                                           const CallerKey& key, std::string_view userName,
                                           std::int16_t finalCount, std::string* whyNot,
                                           std::chrono::milliseconds lockWait) {
  std::optional<platform::files::RecordFile> file = platform::files::RecordFile::open(
      scoreFile, kScoreRecordLength, platform::files::FileLock::Exclusive, whyNot, lockWait);
  if (!file) return std::nullopt;
  return storeInLockedFile(*file, key, userName, finalCount, whyNot);
}

}  // namespace

// Works on its own copy, so the caller's record is unchanged. A high score of 50 stays 50 after a
// game of 30 and becomes 60 after one of 60. The game count stops at the 32-bit maximum instead of
// overflowing.
ScoreRecord withGame(ScoreRecord record, std::int16_t finalCount) {
  record.highScore = std::max<std::int32_t>(record.highScore, finalCount);
  if (record.gamesPlayed < std::numeric_limits<std::int32_t>::max()) ++record.gamesPlayed;
  return record;
}

// Stricter than the other readers: record 2 needs all 56 bytes, so in a 42-byte file it is refused
// here although scoreRecordCount includes it.
std::optional<ScoreRecord> recordInLockedFile(const platform::files::RecordFile& file,
                                              std::int16_t number) {
  if (number < 1 ||
      file.lengthInBytes() < static_cast<std::uintmax_t>(number) * kScoreRecordLength) {
    return std::nullopt;
  }
  return readScoreRecord(file, number);
}

// Only reads and decides, and leaves the writing to storeInLockedFile. The lock must stay held
// from this call to the write, or another node could take the same new number or change the record
// in between.
std::optional<PlannedRecord> planInLockedFile(const platform::files::RecordFile& file,
                                              const CallerKey& key, std::string_view userName,
                                              std::int16_t finalCount, std::string* whyNot) {
  std::int16_t count = scoreRecordCount(file.lengthInBytes());
  for (std::int32_t number = 1; number <= count; ++number) {
    std::optional<ScoreRecord> record = readScoreRecord(file, number);
    if (!record) {
      if (whyNot != nullptr) *whyNot = "record " + std::to_string(number) + " cannot be read";
      return std::nullopt;
    }
    if (!recordBelongsTo(*record, key)) continue;
    // The first match wins. The stored handle and user number stay as they are; userName matters
    // only for a new record.
    return PlannedRecord{static_cast<std::int16_t>(number), withGame(*record, finalCount)};
  }
  // Record numbers are 16 bits wide: past the last one there is no room, and the sysop
  // is told so rather than "no such record".
  if (count == std::numeric_limits<std::int16_t>::max()) {
    if (whyNot != nullptr) *whyNot = "the file is full (" + std::to_string(count) + " records)";
    return std::nullopt;
  }
  // An empty file gives 1. After three records the new one is number 4: a caller known by name
  // also gets user number 4, while one with user number 57 keeps 57 in record 4.
  const auto added = static_cast<std::int16_t>(count + 1);
  // A caller known by name is numbered by the record they get.
  const std::int16_t userNumber = key.storedName ? added : key.userNumber;
  return PlannedRecord{added, ScoreRecord{finalCount, userNumber, 1, makeHandle(userName)}};
}

std::optional<std::int16_t> storeInLockedFile(platform::files::RecordFile& file,
                                              const CallerKey& key, std::string_view userName,
                                              std::int16_t finalCount, std::string* whyNot) {
  // The reason for a failure is set by whichever step failed, planning or writing, and is passed
  // on as it is.
  std::optional<PlannedRecord> planned = planInLockedFile(file, key, userName, finalCount, whyNot);
  if (!planned) return std::nullopt;
  if (!file.writeRecord(planned->number, encodeScoreRecord(planned->record), whyNot)) {
    return std::nullopt;
  }
  return planned->number;
}

bool storeResult(const std::filesystem::path& scoreFile, std::int16_t userNumber,
                 std::string_view userName, std::int16_t finalCount, std::string* whyNot,
                 std::chrono::milliseconds lockWait) {
  return storeUnderLock(scoreFile, CallerKey{userNumber, std::nullopt}, userName, finalCount,
                        whyNot, lockWait)
      .has_value();
}

std::optional<std::int16_t> storeResultByName(const std::filesystem::path& scoreFile,
                                              std::string_view userName, std::int16_t finalCount,
                                              std::string* whyNot,
                                              std::chrono::milliseconds lockWait) {
  return storeUnderLock(scoreFile, CallerKey{0, storedName(userName)}, userName, finalCount, whyNot,
                        lockWait);
}

// The answer is provisional when no record matches, as no exclusive lock reserves the number.
// recordResult later replaces it with the number storeResultByName really wrote.
std::int16_t findUserNumberByName(const std::filesystem::path& scoreFile,
                                  std::string_view userName) {
  const std::string name = storedName(userName);
  std::vector<ScoreRecord> records = readScoreRecords(scoreFile);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (withoutTrailingBlanks(records[i].handle) == name) {
      return static_cast<std::int16_t>(i + 1);
    }
  }
  constexpr std::size_t kLastNumber = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(std::min(records.size() + 1, kLastNumber));
}

// A score file that is missing or cannot be opened leaves just the title and the column headings,
// with no message.
void showScoreboard(door::DoorContext& door) {
  const door::ScreenStrings& strings = door.strings;
  // The caller's form feed right after the clear: a terminal that clears on it would
  // wipe a title sent before it.
  door::sendText(door, strings.ansiNormal + std::string(door::ansi::kClearScreen));
  door::formFeedRemote(door);
  door::sendListingLine(door, kScoreboardTitle);
  door::sendListingLine(door, "");
  door::sendListingLine(door,
                        strings.ansiBold + std::string(kScoreboardHeader) + strings.ansiNormal);
  // The records are read first and shown afterwards: a caller who holds the list with
  // Ctrl-S must not hold the file's lock, which the other nodes need to record games.
  for (const ScoreRecord& record : readScoreRecords(scoreFilePath(door))) {
    door::sendListingLine(door, formatScoreRow(record));
  }
}

void recordResult(door::DoorContext& door, const game::GameResult& game) {
  // A score file that cannot be written costs the caller this one entry, nothing more:
  // the game is over either way, and the caller is not told. The sysop finds it in the
  // log.
  const std::filesystem::path scoreFile = scoreFilePath(door);
  door::DoorSession& session = door.session;
  const std::int16_t finalCount = game.callerCount;
  std::string whyNot;
  bool recorded = false;
  league::LoadedBoard league = league::loadLeagueBoard(door.homeDirectory);
  // A league that is present but did not load is logged here, and the game then still goes into
  // the score file by the ordinary path below.
  if (league.present && !league.board) {
    door::logLine(door,
                  "League: " + league.error + "; game of " + session.userName + " not journaled");
  }
  if (league.board) {
    recorded = recordInLeague(door, scoreFile, game, *league.board, &whyNot);
  } else if (session.knownByName) {
    // The record is found, or added, by name at this moment under the lock: callers
    // who started together must not all take the number that was free then.
    if (std::optional<std::int16_t> number = storeResultByName(
            scoreFile, session.userName, finalCount, &whyNot, door.scoreLockWait)) {
      // The session takes the record number actually written, which may differ from the one it
      // had, before the bulletins are refreshed.
      session.userNumber = *number;
      recorded = true;
    }
  } else {
    recorded = storeResult(scoreFile, session.userNumber, session.userName, finalCount, &whyNot,
                           door.scoreLockWait);
  }
  // Bulletins are refreshed only after a successful store, since otherwise there is no new result
  // to show. Both outcomes end at the same key prompt.
  if (recorded) {
    refreshBulletins(door);
  } else {
    door::logLine(door, "Game of " + session.userName + " (user " +
                            std::to_string(session.userNumber) + ") not recorded in " +
                            scoreFile.filename().string() + ": " + whyNot);
  }
  door::pressAnyKey(door);
}

}  // namespace gax::frontend
