#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "scores/score_record.h"

namespace gax::frontend {

// A byte of a caller's name as a bulletin's form shows it: its UTF-8, escaped as the
// form needs, in a few bytes.
struct ShownByte {
  std::array<char, 7> text;
  std::uint8_t length;
};
using ShownByteTable = std::array<ShownByte, 256>;

// The most a name takes when written by writeShownName, every letter's whole text
// copied.
inline constexpr std::size_t kLongestShownName = scores::kHandleLength * sizeof(ShownByte::text);

// Each byte as the form shows it: control bytes as '?' (as on every screen of the
// door), the others as the Unicode character code page 437 shows, in UTF-8; each then
// escaped by `escape` (the form's escaping of one character's UTF-8).
ShownByteTable shownByteTable(const std::function<std::string(std::string_view)>& escape);

// A name as the scoreboard keeps it (the handle's 16 bytes without the blanks that pad
// them) shown through `table`, written at `at`, with room there for kLongestShownName;
// where it ends.
inline char* writeShownName(char* at, std::string_view handle, const ShownByteTable& table) {
  for (const char c : scores::withoutTrailingBlanks(handle.substr(0, scores::kHandleLength))) {
    const ShownByte& letter = table[static_cast<unsigned char>(c)];
    // The whole text is copied, whatever the letter's length: a copy of a known size
    // is a move or two, and the room is there.
    std::memcpy(at, letter.text.data(), letter.text.size());
    at += letter.length;
  }
  return at;
}

}  // namespace gax::frontend
