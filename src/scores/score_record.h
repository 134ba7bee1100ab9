#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

// The score file's record: what one caller's line of gaxscore.dat holds, byte for byte.
namespace gax::scores {

inline constexpr std::size_t kScoreRecordLength = 28;
inline constexpr std::size_t kHandleLength = 16;

class Handle;

// Text that a handle is compared with as it is (a handle is compared with a handle as
// itself).
template <typename Text>
concept TextOtherThanHandle =
    std::convertible_to<const Text&, std::string_view> && !std::same_as<Text, Handle>;

// The handle field: a name's first 16 bytes, padded with blanks, held in place. A name
// that fills the field is one byte more than a std::string holds without the heap, and
// a full file's 32767 of them were as many allocations on every read of the file.
class Handle {
 public:
  Handle() { bytes_.fill(' '); }
  // Made from the name as makeHandle makes it; implicit, as a handle is written as the
  // name it holds.
  Handle(std::string_view name);
  Handle(const std::string& name) : Handle(std::string_view(name)) {}
  Handle(const char* name) : Handle(std::string_view(name)) {}

  // Always the field's 16 bytes.
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  operator std::string_view() const { return view(); }

  friend bool operator==(const Handle&, const Handle&) = default;
  // Equal only to all 16 bytes: a name compared with a handle is not padded first.
  template <TextOtherThanHandle Text>
  friend bool operator==(const Handle& handle, const Text& text) {
    return handle.view() == std::string_view(text);
  }

 private:
  std::array<char, kHandleLength> bytes_;
};

std::ostream& operator<<(std::ostream& out, const Handle& handle);

// One caller's line of the score file, as stored: three 32-bit little-endian numbers,
// then the name cut or blank-padded to 16 bytes.
struct ScoreRecord {
  std::int32_t highScore = 0;
  std::int32_t userNumber = 0;
  std::int32_t gamesPlayed = 0;
  Handle handle;
  friend bool operator==(const ScoreRecord&, const ScoreRecord&) = default;
};

// The name as the handle field holds it: its first 16 bytes, padded with blanks.
std::string makeHandle(std::string_view name);
std::string encodeScoreRecord(const ScoreRecord& record);
// A record cut short by the end of the file reads as zero numbers and blank handle
// bytes for the part that is missing.
ScoreRecord decodeScoreRecord(std::string_view bytes);

// The bytes a removed caller leaves in their place: 28 zero bytes. Every record the
// door writes has played a game and has a blank-padded handle, so none is ever this,
// and the place keeps the records after it where they were.
std::string vacantRecordBytes();
bool isVacant(std::string_view recordBytes);

// The file length in records, a half record going to the even neighbour; at most 32767.
std::int16_t scoreRecordCount(std::uintmax_t lengthInBytes);

// The name as the handle field holds it, without its trailing blanks.
std::string storedName(std::string_view userName);
// The handle without its trailing blanks.
std::string_view withoutTrailingBlanks(std::string_view text);

// A record with one game more, ended with `finalCount`: the high score kept or raised.
ScoreRecord withGame(ScoreRecord record, std::int16_t finalCount);

// How a caller's record is found: by the board's user number, or (for a caller the
// drop file gave no number) by the name as the handle field holds it.
struct CallerKey {
  std::int16_t userNumber;
  std::optional<std::string> storedName;
  // A record added for a caller known by name is numbered below zero, not by its place:
  // for a caller whose board number did not fit, on a board whose other callers come
  // by number, none of whom must match it.
  bool numberedBelowZero = false;
};
// A caller known by name (the drop file gave no number, or one that did not fit) is
// found by it, others by number.
CallerKey callerKeyFor(bool knownByName, std::string_view userName, std::int16_t userNumber,
                       bool numberDidNotFit = false);
bool recordBelongsTo(const ScoreRecord& record, const CallerKey& key);

}  // namespace gax::scores
