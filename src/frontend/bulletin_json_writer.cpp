#include "frontend/bulletin_json_writer.h"

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace gax::frontend {

namespace {

constexpr std::size_t kIndentPerLevel = 2;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;
// The two quotes around a string, and the longest a byte becomes in one: \u00xx.
constexpr std::size_t kQuotes = 2;
constexpr std::size_t kLongestEscape = 6;
// What surrounds a member's name: its quotes, the colon and a blank.
constexpr std::size_t kKeyFrame = 4;

// Unicode's table of well-formed UTF-8: for each range of first bytes, the length of the
// sequence and the range its second byte must be in (the later ones are 80 to BF). The
// narrower second ranges keep out overlong forms, surrogates and what is past U+10FFFF.
struct Utf8Lead {
  unsigned char first;
  unsigned char last;
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};
constexpr unsigned char kContinuationLow = 0x80;
constexpr unsigned char kContinuationHigh = 0xBF;
constexpr std::array<Utf8Lead, 8> kUtf8Leads{{
    {0xC2, 0xDF, 2, kContinuationLow, kContinuationHigh},
    {0xE0, 0xE0, 3, 0xA0, kContinuationHigh},
    {0xE1, 0xEC, 3, kContinuationLow, kContinuationHigh},
    {0xED, 0xED, 3, kContinuationLow, 0x9F},
    {0xEE, 0xEF, 3, kContinuationLow, kContinuationHigh},
    {0xF0, 0xF0, 4, 0x90, kContinuationHigh},
    {0xF1, 0xF3, 4, kContinuationLow, kContinuationHigh},
    {0xF4, 0xF4, 4, kContinuationLow, 0x8F},
}};

// The length of the well-formed sequence at the start of `text` (which starts with a
// byte above 127), or 0.
std::size_t wellFormedLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  for (const Utf8Lead& range : kUtf8Leads) {
    if (lead < range.first || lead > range.last) continue;
    if (text.size() < range.length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < range.secondLow || second > range.secondHigh) return 0;
    for (std::size_t k = 2; k < range.length; ++k) {
      const auto next = static_cast<unsigned char>(text[k]);
      if (next < kContinuationLow || next > kContinuationHigh) return 0;
    }
    return range.length;
  }
  return 0;
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < kFirstNonAscii) {
      ++i;
      continue;
    }
    const std::size_t length = wellFormedLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The short escape JSON has for `byte`, or 0.
char shortEscape(unsigned char byte) {
  switch (byte) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

}  // namespace

void JsonWriter::open(char bracket) {
  beforeValue();
  out_.put(std::string_view(&bracket, 1));
  holdsItems_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool heldItems = holdsItems_.back();
  holdsItems_.pop_back();
  if (heldItems) newLineAndIndent("");
  out_.put(std::string_view(&bracket, 1));
}

void JsonWriter::beginItem() {
  if (holdsItems_.empty()) return;  // the document's one value
  newLineAndIndent(holdsItems_.back() ? "," : "");
  holdsItems_.back() = true;
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  beginItem();
}

void JsonWriter::newLineAndIndent(std::string_view before) {
  const std::size_t indent = holdsItems_.size() * kIndentPerLevel;
  char* at = out_.room(before.size() + 1 + indent);
  std::memcpy(at, before.data(), before.size());
  at[before.size()] = '\n';
  std::memset(at + before.size() + 1, ' ', indent);
  out_.wrote(at + before.size() + 1 + indent);
}

void JsonWriter::key(std::string_view name) {
  beginItem();
  char* at = out_.room(name.size() + kKeyFrame);
  *at++ = '"';
  std::memcpy(at, name.data(), name.size());
  std::memcpy(at + name.size(), "\": ", kKeyFrame - 1);
  out_.wrote(at + name.size() + kKeyFrame - 1);
  afterKey_ = true;
}

void JsonWriter::string(std::string_view utf8) {
  beforeValue();
  escaped(utf8);
}

void JsonWriter::escaped(std::string_view utf8) {
  if (!isValidUtf8(utf8)) {
    // Not met with the bulletin's own text, which is made UTF-8 from code page 437: the
    // library's replacing of bad sequences is kept for it rather than a second one.
    out_.put(nlohmann::json(std::string(utf8))
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return;
  }
  char* at = out_.room(kQuotes + kLongestEscape * utf8.size());
  *at++ = '"';
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    const char named = shortEscape(byte);
    if (named == 0 && byte >= kFirstPrintable) {
      *at++ = c;
      continue;
    }
    *at++ = '\\';
    if (named != 0) {
      *at++ = named;
      continue;
    }
    *at++ = 'u';
    *at++ = '0';
    *at++ = '0';
    *at++ = kHexDigits[byte >> kNibbleBits];
    *at++ = kHexDigits[byte & kNibbleMask];
  }
  *at++ = '"';
  out_.wrote(at);
}

}  // namespace gax::frontend
