/*
 * Checks, writes and reads the small fields that league lines are made of: tags, names, decimal
 * numbers and hex. splitFields cuts a line into fields, which the readers then take one at a time.
 * A reader gives nothing when a field is out of form, so no second spelling is let through. quoted
 * stands apart: it is for messages, loses bytes and is not meant to be read back.
 */
#include "league/league_text.h"

#include <algorithm>

namespace gax::league {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
constexpr char kEscape = '%';
// A blank lies just below '!', so encodeName escapes it; that is what keeps a name in one piece
// when splitFields cuts at blanks.
constexpr unsigned char kFirstPlain = '!';
constexpr unsigned char kLastPlain = '~';
constexpr unsigned char kFirstControlAbove = 127;
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xF;
constexpr std::size_t kEscapeLength = 3;
constexpr int kDecimalBase = 10;

bool isTagCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isPlainNameByte(unsigned char byte) {
  return byte >= kFirstPlain && byte <= kLastPlain && byte != kEscape;
}

bool isControlByte(unsigned char byte) {
  return byte < ' ' || byte == kFirstControlAbove;
}

// Lower-case digits are not found, so "%c4" is refused where "%C4" is read.
std::optional<unsigned> upperHexValue(char c) {
  std::size_t at = kUpperHexDigits.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<unsigned>(at);
}

}  // namespace

bool isBoardTag(std::string_view text) {
  return !text.empty() && text.size() <= kLongestTag &&
         std::all_of(text.begin(), text.end(), isTagCharacter);
}

bool isLeagueName(std::string_view text) {
  return !text.empty() && text.size() <= kLongestLeagueName &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return isTagCharacter(c) || c == '.'; });
}

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t largest) {
  // "0" passes, but "007" and an empty text do not.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (largest - digit) / kDecimalBase) return std::nullopt;
    value = value * kDecimalBase + digit;
  }
  return value;
}

std::string encodeName(std::string_view name) {
  // The lone '%' cannot be mistaken for an escape, which is three bytes long, and splitFields
  // would refuse a line with an empty field.
  if (name.empty()) return std::string(1, kEscape);
  std::string field;
  for (char c : name) {
    // Where char is signed, a byte above 127 would be negative and the shift below would index
    // outside the digits. With the cast, byte 0x84 becomes "%84".
    const auto byte = static_cast<unsigned char>(c);
    if (isPlainNameByte(byte)) {
      field += c;
      continue;
    }
    field += kEscape;
    field += kUpperHexDigits[byte >> kNibbleBits];
    field += kUpperHexDigits[byte & kNibbleMask];
  }
  return field;
}

std::optional<std::string> decodeName(std::string_view field) {
  if (field.size() == 1 && field.front() == kEscape) return std::string();
  if (field.empty()) return std::nullopt;
  std::string name;
  for (std::size_t at = 0; at < field.size();) {
    const auto byte = static_cast<unsigned char>(field[at]);
    if (byte != kEscape) {
      if (!isPlainNameByte(byte)) return std::nullopt;
      name += field[at++];
    } else {
      // An escape cut short at the end of the field, such as "%8", is refused before its digits
      // are read.
      if (at + kEscapeLength > field.size()) return std::nullopt;
      std::optional<unsigned> high = upperHexValue(field[at + 1]);
      std::optional<unsigned> low = upperHexValue(field[at + 2]);
      if (!high || !low) return std::nullopt;
      const auto decoded = static_cast<unsigned char>((*high << kNibbleBits) | *low);
      // A byte that may stand as itself must: one spelling per name.
      if (isPlainNameByte(decoded) || isControlByte(decoded)) return std::nullopt;
      name += static_cast<char>(decoded);
      at += kEscapeLength;
    }
    // The limit counts decoded bytes, so sixteen escaped bytes still fit although they take up 48
    // characters of the field.
    if (name.size() > kLongestCallerName) return std::nullopt;
  }
  return name;
}

std::string toHex(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHexDigits[byte >> kNibbleBits];
    text += kHexDigits[byte & kNibbleMask];
  }
  return text;
}

std::optional<std::string> fromHex(std::string_view text, std::size_t bytes) {
  // The exact length keeps both indexes below within the text.
  if (text.size() != bytes * 2) return std::nullopt;
  std::string decoded(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    std::size_t high = kHexDigits.find(text[2 * i]);
    std::size_t low = kHexDigits.find(text[2 * i + 1]);
    if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
    // For "a3" this is 10 shifted up four bits, or 3: 163.
    decoded[i] = static_cast<char>((high << kNibbleBits) | low);
  }
  return decoded;
}

std::optional<std::vector<std::string_view>> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // The loop runs one step past the last byte so that the end of the line closes a field just as a
  // blank does. In "end 2" the blank at 3 closes "end" and position 5 closes "2".
  for (std::size_t at = 0; at <= line.size(); ++at) {
    if (at < line.size()) {
      const auto byte = static_cast<unsigned char>(line[at]);
      if (isControlByte(byte)) return std::nullopt;
      if (line[at] != ' ') continue;
    }
    // No bytes since the last blank: a doubled blank, one at either end, or an empty line.
    if (at == start) return std::nullopt;
    // The fields are views into the line, so its text must outlive them.
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  return fields;
}

std::string quoted(std::string_view text, std::size_t longest) {
  std::string shown;
  for (char c : text.substr(0, longest)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += isControlByte(byte) || byte > kLastPlain ? '?' : c;
  }
  // The dots show that text was cut, and come on top of `longest`.
  if (text.size() > longest) shown += "...";
  return "\"" + shown + "\"";
}

}  // namespace gax::league
