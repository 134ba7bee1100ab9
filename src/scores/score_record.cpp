/*
 * Turns a score record into its 28 stored bytes and back, and holds the rules for counting
 * records, recognising a vacant place and telling whose record one is. Encoding and decoding share
 * one set of offsets, so they must change together. Matching a caller relies on the name being
 * cut, padded and stripped in the same way on both sides. Nothing here touches the disk or keeps
 * state.
 */
#include "scores/score_record.h"

#include <algorithm>
#include <limits>
#include <ostream>

namespace gax::scores {

namespace {

// The numbers take bytes 0 to 11 and the handle bytes 12 to 27; moving an offset would misread
// every score file already written.
constexpr std::size_t kHighScoreOffset = 0;
constexpr std::size_t kUserNumberOffset = 4;
constexpr std::size_t kGamesPlayedOffset = 8;
constexpr std::size_t kHandleOffset = 12;
constexpr std::size_t kNumberWidth = 4;
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kByteMask = 0xFF;

void putNumber(std::string& bytes, std::size_t offset, std::int32_t value) {
  // Shifting the unsigned form keeps negative numbers exact; 258 is stored as the bytes 2, 1, 0,
  // 0.
  auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < kNumberWidth; ++i) {
    bytes[offset + i] = static_cast<char>((bits >> (kBitsPerByte * i)) & kByteMask);
  }
}

// Bytes past the end of `bytes` count as zero.
std::int32_t getNumber(std::string_view bytes, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kNumberWidth && offset + i < bytes.size(); ++i) {
    // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended and
    // set all the higher bits.
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
            << (kBitsPerByte * i);
  }
  return static_cast<std::int32_t>(bits);
}

}  // namespace

Handle::Handle(std::string_view name) : Handle() {
  // The delegated constructor has already filled the field with blanks, so a short name needs no
  // padding here.
  name.substr(0, kHandleLength).copy(bytes_.data(), kHandleLength);
}

std::ostream& operator<<(std::ostream& out, const Handle& handle) {
  return out << handle.view();
}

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
  bytes.replace(kHandleOffset, kHandleLength, record.handle.view());
  return bytes;
}

ScoreRecord decodeScoreRecord(std::string_view bytes) {
  ScoreRecord record;
  record.highScore = getNumber(bytes, kHighScoreOffset);
  record.userNumber = getNumber(bytes, kUserNumberOffset);
  record.gamesPlayed = getNumber(bytes, kGamesPlayedOffset);
  // For fewer than 12 bytes substr would throw, so the handle then stays blank.
  if (bytes.size() > kHandleOffset) record.handle = Handle(bytes.substr(kHandleOffset));
  return record;
}

std::string vacantRecordBytes() {
  return std::string(kScoreRecordLength, '\0');
}

bool isVacant(std::string_view recordBytes) {
  // The length is checked first because all_of is true for an empty view, and a cut-off tail of
  // zeros is not a vacant place.
  return recordBytes.size() == kScoreRecordLength &&
         std::all_of(recordBytes.begin(), recordBytes.end(), [](char c) { return c == '\0'; });
}

std::int16_t scoreRecordCount(std::uintmax_t lengthInBytes) {
  std::uintmax_t whole = lengthInBytes / kScoreRecordLength;
  std::uintmax_t twiceRest = 2 * (lengthInBytes % kScoreRecordLength);
  // 42 bytes are one and a half records and count as 2; 70 bytes are two and a half and also count
  // as 2.
  bool halfWayToOdd = twiceRest == kScoreRecordLength && whole % 2 == 1;
  if (twiceRest > kScoreRecordLength || halfWayToOdd) ++whole;
  constexpr auto kMostRecords =
      static_cast<std::uintmax_t>(std::numeric_limits<std::int16_t>::max());
  return static_cast<std::int16_t>(std::min(whole, kMostRecords));
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string storedName(std::string_view userName) {
  // Blanks are stripped after the cut, since the cut itself can leave one at the end. The copy is
  // made before the temporary handle is gone.
  return std::string(withoutTrailingBlanks(makeHandle(userName)));
}

ScoreRecord withGame(ScoreRecord record, std::int16_t finalCount) {
  record.highScore = std::max<std::int32_t>(record.highScore, finalCount);
  // The count stops at the largest value, as overflowing a signed number is undefined.
  if (record.gamesPlayed < std::numeric_limits<std::int32_t>::max()) ++record.gamesPlayed;
  return record;
}

CallerKey callerKeyFor(bool knownByName, std::string_view userName, std::int16_t userNumber,
                       bool numberDidNotFit) {
  if (knownByName) return CallerKey{0, storedName(userName), numberDidNotFit};
  return CallerKey{userNumber, std::nullopt};
}

bool recordBelongsTo(const ScoreRecord& record, const CallerKey& key) {
  // A vacant place has user number 0, so without this test a key with number 0 would match it.
  if (isVacant(encodeScoreRecord(record))) return false;
  if (key.storedName) return withoutTrailingBlanks(record.handle) == *key.storedName;
  return record.userNumber == key.userNumber;
}

}  // namespace gax::scores
