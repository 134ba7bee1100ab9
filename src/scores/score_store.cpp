/*
 * Reads the score file whole, divides it into 28-byte places and writes back at most one record
 * for each game. A recording goes from the locked file through plan(), which finds the caller's
 * place or picks the next number, to write(), which replaces that one record. A record's number is
 * its index among all the places plus one, so code that needs numbers walks recordBytesOf and not
 * the filtered list of callers. The lock lives in the RecordFile object, so how long that object
 * is kept decides what other nodes can do meanwhile.
 */
#include "scores/score_store.h"

#include <algorithm>
#include <limits>

#include "platform/files/text_files.h"

namespace gax::scores {

namespace {

// The same limit scoreRecordCount stops at, so a count equal to it means that no further number
// can be given.
constexpr std::int16_t kMostRecords = std::numeric_limits<std::int16_t>::max();

// Leaving out vacant places shifts the indexes: with place 2 vacant, the record at index 1 is
// number 3. Don't derive record numbers from this result.
std::vector<ScoreRecord> callersIn(std::string_view fileBytes) {
  const std::vector<std::string_view> places = recordBytesOf(fileBytes);
  std::vector<ScoreRecord> records;
  records.reserve(places.size());
  for (std::string_view place : places) {
    if (!isVacant(place)) records.push_back(decodeScoreRecord(place));
  }
  return records;
}

}  // namespace

std::filesystem::path scoreFilePathIn(const std::filesystem::path& doorDirectory) {
  return platform::resolveFileName(doorDirectory, kScoreFileName);
}

std::vector<std::string_view> recordBytesOf(std::string_view fileBytes) {
  // The count is rounded, so a tail of more than half a record is a place of its own: 76 bytes
  // give 3 places, the last with 20 bytes, while 66 bytes give 2 and the last 10 bytes are
  // ignored.
  const std::int16_t count = scoreRecordCount(fileBytes.size());
  std::vector<std::string_view> places;
  places.reserve(static_cast<std::size_t>(count));
  for (std::size_t start = 0; places.size() < static_cast<std::size_t>(count);
       start += kScoreRecordLength) {
    // A record cut short by the end of the file keeps only the bytes it has.
    places.emplace_back(start < fileBytes.size() ? fileBytes.substr(start, kScoreRecordLength)
                                                 : std::string_view{});
  }
  return places;
}

std::vector<ScoreRecord> readScoreRecords(const std::filesystem::path& scoreFile) {
  std::optional<platform::RecordFile> file =
      platform::RecordFile::open(scoreFile, kScoreRecordLength, platform::FileLock::Shared);
  // A file that cannot be opened, a failed read and a file without callers all give the same empty
  // list.
  if (!file) return {};
  std::optional<std::string> bytes = file->readAll();
  return bytes ? callersIn(*bytes) : std::vector<ScoreRecord>{};
}

std::optional<ScoreSnapshot> ScoreSnapshot::take(const std::filesystem::path& scoreFile,
                                                 std::string* whyNot,
                                                 std::chrono::milliseconds lockWait) {
  ScoreSnapshot snapshot;
  bool missing = false;
  // The open file goes straight into the snapshot, so the lock taken before the read is still held
  // when the caller gets the result.
  snapshot.file_ = platform::RecordFile::openForReading(scoreFile, kScoreRecordLength, whyNot,
                                                        &missing, lockWait);
  if (!snapshot.file_) {
    // A missing file is a success with no records and length 0, and such a snapshot holds no lock.
    if (missing) return snapshot;
    return std::nullopt;
  }
  std::optional<std::string> bytes = snapshot.file_->readAll(whyNot);
  if (!bytes) return std::nullopt;
  // The length covers vacant places and a cut-off tail too, so it can be more than the records
  // listed account for.
  snapshot.lengthInBytes_ = bytes->size();
  snapshot.records_ = callersIn(*bytes);
  return snapshot;
}

std::optional<LockedScoreFile> LockedScoreFile::open(const std::filesystem::path& scoreFile,
                                                     std::string* whyNot,
                                                     std::chrono::milliseconds lockWait) {
  std::optional<platform::RecordFile> file = platform::RecordFile::open(
      scoreFile, kScoreRecordLength, platform::FileLock::Exclusive, whyNot, lockWait);
  if (!file) return std::nullopt;
  // Moving the file in hands over the lock with it, with no moment in between when another node
  // could get it.
  return LockedScoreFile(std::move(*file));
}

std::optional<LockedScoreFile> LockedScoreFile::openExisting(const std::filesystem::path& scoreFile,
                                                             std::string* whyNot, bool* missing,
                                                             std::chrono::milliseconds lockWait) {
  std::optional<platform::RecordFile> file = platform::RecordFile::openExisting(
      scoreFile, kScoreRecordLength, platform::FileLock::Exclusive, whyNot, missing, lockWait);
  if (!file) return std::nullopt;
  return LockedScoreFile(std::move(*file));
}

std::optional<ScoreRecord> LockedScoreFile::record(std::int16_t number) const {
  // Record 3 needs a file of at least 84 bytes. A file of 76 bytes has a third place for
  // recordBytesOf, but gives nothing here. A vacant place that is whole is decoded like any other,
  // not refused.
  if (number < 1 ||
      file_.lengthInBytes() < static_cast<std::uintmax_t>(number) * kScoreRecordLength) {
    return std::nullopt;
  }
  std::optional<std::string> bytes = file_.readRecord(number);
  if (!bytes) return std::nullopt;
  return decodeScoreRecord(*bytes);
}

// Works out the number and the contents of the record but writes nothing, so the result holds only
// while this object keeps the lock. The first matching place wins. A record that is found keeps
// its stored handle and user number; `userName` goes only into a new record.
std::optional<PlannedRecord> LockedScoreFile::plan(const CallerKey& key, std::string_view userName,
                                                   std::int16_t finalCount,
                                                   std::string* whyNot) const {
  std::optional<std::string> bytes = readBytes(whyNot);
  if (!bytes) {
    // The reason from the failed read is kept and put after the prefix, so this must come after
    // readBytes has set it.
    if (whyNot != nullptr) *whyNot = "the records cannot be read: " + *whyNot;
    return std::nullopt;
  }
  const std::vector<std::string_view> places = recordBytesOf(*bytes);
  for (std::size_t at = 0; at < places.size(); ++at) {
    const ScoreRecord record = decodeScoreRecord(places[at]);
    if (!recordBelongsTo(record, key)) continue;
    // There are at most 32767 places, so the index plus one fits in 16 bits.
    return PlannedRecord{static_cast<std::int16_t>(at + 1), withGame(record, finalCount)};
  }
  // Vacant places are counted, so a new caller goes after the last place and a removed caller's
  // number is not given out again.
  const auto count = static_cast<std::int16_t>(places.size());
  // Record numbers are 16 bits wide: past the last one there is no room, and the sysop
  // is told so rather than "no such record".
  if (count == kMostRecords) {
    if (whyNot != nullptr) *whyNot = "the file is full (" + std::to_string(count) + " records)";
    return std::nullopt;
  }
  // Cannot overflow, because a full file has returned above.
  const auto added = static_cast<std::int16_t>(count + 1);
  // A caller known by name is numbered by the record they get.
  const std::int16_t byName = key.numberedBelowZero ? static_cast<std::int16_t>(-added) : added;
  // With 5 places in the file, a new caller known by name gets record 6 and user number 6, or -6
  // when numbered below zero. A caller with a board number keeps that number wherever the record
  // lands.
  const std::int16_t userNumber = key.storedName ? byName : key.userNumber;
  // The first game's count becomes the high score as it is, even when it is negative, since there
  // is no earlier score to compare it with.
  return PlannedRecord{added, ScoreRecord{finalCount, userNumber, 1, makeHandle(userName)}};
}

std::optional<std::int16_t> LockedScoreFile::store(const CallerKey& key, std::string_view userName,
                                                   std::int16_t finalCount, std::string* whyNot) {
  // Both steps run on the same locked file, and `whyNot` comes from whichever of them failed.
  std::optional<PlannedRecord> planned = plan(key, userName, finalCount, whyNot);
  if (!planned) return std::nullopt;
  if (!write(planned->number, encodeScoreRecord(planned->record), whyNot)) return std::nullopt;
  return planned->number;
}

bool LockedScoreFile::write(std::int16_t number, std::string_view recordBytes,
                            std::string* whyNot) {
  return file_.writeRecord(number, recordBytes, whyNot);
}

namespace {

// The whole look-up and update under one exclusive lock.
std::optional<std::int16_t> storeUnderLock(const std::filesystem::path& scoreFile,
                                           const CallerKey& key, std::string_view userName,
                                           std::int16_t finalCount, std::string* whyNot,
                                           std::chrono::milliseconds lockWait) {
  // Held until the function returns. If the lock were let go between look-up and write, two nodes
  // could both plan record 6 and the second would overwrite the first.
  std::optional<LockedScoreFile> file = LockedScoreFile::open(scoreFile, whyNot, lockWait);
  if (!file) return std::nullopt;
  return file->store(key, userName, finalCount, whyNot);
}

}  // namespace

bool storeResult(const std::filesystem::path& scoreFile, std::int16_t userNumber,
                 std::string_view userName, std::int16_t finalCount, std::string* whyNot,
                 std::chrono::milliseconds lockWait) {
  // With no stored name in the key, records are matched by user number alone, and the name matters
  // only if a record has to be added.
  return storeUnderLock(scoreFile, CallerKey{userNumber, std::nullopt}, userName, finalCount,
                        whyNot, lockWait)
      .has_value();
}

std::optional<std::int16_t> storeResultByName(const std::filesystem::path& scoreFile,
                                              std::string_view userName, std::int16_t finalCount,
                                              std::string* whyNot,
                                              std::chrono::milliseconds lockWait,
                                              bool numberedBelowZero) {
  // The 0 is a filler: a key with a stored name is never compared by number.
  return storeUnderLock(scoreFile, CallerKey{0, storedName(userName), numberedBelowZero}, userName,
                        finalCount, whyNot, lockWait);
}

std::int16_t findUserNumberByName(const std::filesystem::path& scoreFile,
                                  std::string_view userName) {
  const CallerKey key{0, storedName(userName)};
  // Declared outside the block below because the places are views into it. If the file cannot be
  // opened or read it stays empty, and the answer is 1.
  std::string bytes;
  // The lock ends with this block, so the number returned is only what the file showed at that
  // moment; another node may add a record before it is used. storeResultByName looks the name up
  // again under its own lock.
  if (std::optional<platform::RecordFile> file =
          platform::RecordFile::open(scoreFile, kScoreRecordLength, platform::FileLock::Shared)) {
    bytes = file->readAll().value_or(std::string{});
  }
  const std::vector<std::string_view> places = recordBytesOf(bytes);
  for (std::size_t at = 0; at < places.size(); ++at) {
    if (recordBelongsTo(decodeScoreRecord(places[at]), key)) {
      return static_cast<std::int16_t>(at + 1);
    }
  }
  // Given the type of size() so that std::min accepts both arguments; the limit keeps the result
  // within 16 bits.
  constexpr std::size_t kLastNumber = kMostRecords;
  return static_cast<std::int16_t>(std::min(places.size() + 1, kLastNumber));
}

}  // namespace gax::scores
