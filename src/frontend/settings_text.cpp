#include "frontend/settings_text.h"

#include "platform/text/utf8_text.h"

namespace gax::frontend {

namespace {

constexpr char32_t kFirstMoved = 0xA0;
constexpr char32_t kLastMoved = 0xFEFF;
constexpr char32_t kMovedBy = 0xF0000;  // to plane 15, private use
constexpr unsigned char kFirstHighByte = 0x80;

bool isMoved(char32_t codePoint) {
  return codePoint >= kFirstMoved && codePoint <= kLastMoved;
}
bool isMovedThere(char32_t codePoint) {
  return codePoint >= kFirstMoved + kMovedBy && codePoint <= kLastMoved + kMovedBy;
}

void appendUtf8(char32_t codePoint, std::string& out) {
  if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

// Each character of `text` above ASCII through `move`, which appends it where it goes
// or refuses it; the line of bytes that are no UTF-8 or of a refused character.
template <typename Move>
std::optional<std::size_t> rewrite(std::string_view text, std::string& out, Move move,
                                   std::string& why) {
  std::size_t line = 1;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < kFirstHighByte) {
      if (byte == '\n') ++line;
      out += text[at++];
      continue;
    }
    const platform::Utf8Start start = platform::readUtf8Start(text.substr(at));
    if (start.kind != platform::Utf8Start::Kind::Character) {
      why = "bytes that are not UTF-8";
      return line;
    }
    if (!move(start.codePoint, out)) {
      why = "a character of Unicode's private use plane 15";
      return line;
    }
    at += start.length;
  }
  return std::nullopt;
}

}  // namespace

ShieldedText shieldedForParser(std::string_view text) {
  ShieldedText shielded;
  shielded.text.reserve(text.size() + text.size() / 2);
  shielded.refusedLine = rewrite(
      text, shielded.text,
      [](char32_t codePoint, std::string& out) {
        if (isMovedThere(codePoint)) return false;
        appendUtf8(isMoved(codePoint) ? codePoint + kMovedBy : codePoint, out);
        return true;
      },
      shielded.why);
  if (shielded.refusedLine) shielded.text.clear();
  return shielded;
}

std::string unshielded(std::string_view text) {
  std::string home;
  std::string why;
  // Text from the parser is UTF-8; should a piece not be, it is given back as it is.
  const auto broken = rewrite(
      text, home,
      [](char32_t codePoint, std::string& out) {
        appendUtf8(isMovedThere(codePoint) ? codePoint - kMovedBy : codePoint, out);
        return true;
      },
      why);
  return broken ? std::string(text) : home;
}

}  // namespace gax::frontend
