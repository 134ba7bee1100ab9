#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of the league's files: the fields every line is made of, each with one
// written form only, so that a line read back and written again gives the same bytes
// (what a signature covers must not have two spellings).
namespace gax::league {

inline constexpr std::size_t kLongestTag = 16;
inline constexpr std::size_t kLongestLeagueName = 32;
// The longest caller's name: the scoreboard's handle field.
inline constexpr std::size_t kLongestCallerName = 16;
// No line of any league file is longer; a longer one is refused unread.
inline constexpr std::size_t kLongestLine = 1024;

// A board's tag: 1 to 16 letters, digits, '-' or '_'.
bool isBoardTag(std::string_view text);
// A league's name: 1 to 32 letters, digits, '-', '_' or '.'.
bool isLeagueName(std::string_view text);

// A whole number written in decimal without sign or leading zeros, at most `largest`.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t largest);

// A caller's name as one field: the bytes '!' to '~' as they are, except '%', and every
// other byte as '%' and two upper-case hex digits; an empty name is a lone "%".
std::string encodeName(std::string_view name);
// The name back, or nothing when the field is not in the one form encodeName writes,
// holds a control byte, or is longer than a caller's name can be.
std::optional<std::string> decodeName(std::string_view field);

// Lower-case hex, and its reading: exactly `bytes` bytes' worth of lower-case digits.
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view text, std::size_t bytes);

// The fields of a line, separated by single blanks; an empty field (two blanks, a blank
// at either end) gives nothing, and so does any byte below ' ' or 127.
std::optional<std::vector<std::string_view>> splitFields(std::string_view line);

// Up to `longest` bytes of outside text, fit to quote in a message: control bytes and
// bytes above 126 as '?'.
std::string quoted(std::string_view text, std::size_t longest = 40);

}  // namespace gax::league
