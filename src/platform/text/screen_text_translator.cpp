#include "platform/text/screen_text_translator.h"

#include <algorithm>
#include <array>

namespace gax::platform {
namespace {

constexpr std::uint8_t kEscape = 0x1b;
constexpr std::uint8_t kCsiIntroducer = '[';
constexpr std::uint8_t kFirstParameterByte = 0x20;
constexpr std::uint8_t kLastParameterByte = 0x3F;
constexpr std::uint8_t kFirstFinalByte = 0x40;
constexpr std::uint8_t kLastFinalByte = 0x7E;
constexpr std::uint8_t kFirstHighByte = 0x80;
constexpr std::uint8_t kEraseInDisplay = 'J';
constexpr std::string_view kEraseWholeScreen = "2";
constexpr std::string_view kCursorHome = "\x1b[H";
// The program's own sequences are short; a longer run of parameters is still passed
// through, it is only no longer remembered.
constexpr std::size_t kMaxParameters = 16;

// Code page 437's bytes 128 to 255 as Unicode, from the Unicode Consortium's mapping.
constexpr std::array<char16_t, 128> kCp437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

void appendUtf8(char16_t codePoint, std::string& out) {
  constexpr unsigned kTwoByteLimit = 0x800;
  constexpr unsigned kBitsPerContinuation = 6;
  constexpr unsigned kContinuationMark = 0x80;
  constexpr unsigned kContinuationBits = 0x3F;
  constexpr unsigned kTwoByteLead = 0xC0;
  constexpr unsigned kThreeByteLead = 0xE0;
  unsigned value = codePoint;
  if (value < kTwoByteLimit) {
    out += static_cast<char>(kTwoByteLead | (value >> kBitsPerContinuation));
  } else {
    out += static_cast<char>(kThreeByteLead | (value >> (2 * kBitsPerContinuation)));
    out += static_cast<char>(kContinuationMark |
                             ((value >> kBitsPerContinuation) & kContinuationBits));
  }
  out += static_cast<char>(kContinuationMark | (value & kContinuationBits));
}

bool isParameterByte(std::uint8_t byte) {
  return byte >= kFirstParameterByte && byte <= kLastParameterByte;
}
bool isFinalByte(std::uint8_t byte) {
  return byte >= kFirstFinalByte && byte <= kLastFinalByte;
}

}  // namespace

void appendCp437AsUtf8(std::uint8_t byte, std::string& out) {
  if (byte < kFirstHighByte) {
    out += static_cast<char>(byte);
    return;
  }
  appendUtf8(kCp437High[byte - kFirstHighByte], out);
}

std::string utf8FromCp437Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) appendCp437AsUtf8(static_cast<std::uint8_t>(c), out);
  return out;
}

std::optional<std::uint8_t> cp437ByteFor(char32_t codePoint) {
  if (codePoint < kFirstHighByte) return static_cast<std::uint8_t>(codePoint);
  // Looked for only when a caller types a character or a drop file is read: a search
  // of the one table is quick enough, and no second table can disagree with it.
  const auto* found = std::ranges::find(kCp437High, codePoint);
  if (found == kCp437High.end()) return std::nullopt;
  return static_cast<std::uint8_t>(kFirstHighByte + (found - kCp437High.begin()));
}

void ScreenTextTranslator::translate(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (char c : bytes) translateByte(static_cast<std::uint8_t>(c), out);
}

void ScreenTextTranslator::translateByte(std::uint8_t byte, std::string& out) {
  switch (state_) {
    case State::Text:
      translateText(byte, out);
      return;
    case State::Escape:
      out += static_cast<char>(byte);
      if (byte == kCsiIntroducer) {
        state_ = State::ControlSequence;
        parameters_.clear();
      } else if (byte != kEscape) {
        state_ = State::Text;  // a two-byte sequence such as ESC 7
      }
      return;
    case State::ControlSequence:
      if (isParameterByte(byte)) {
        out += static_cast<char>(byte);
        if (parameters_.size() < kMaxParameters) parameters_ += static_cast<char>(byte);
      } else if (isFinalByte(byte)) {
        endControlSequence(byte, out);
      } else {
        // Not part of a control sequence: the sequence was broken off, and the byte
        // is text again (or the start of the next sequence).
        state_ = State::Text;
        translateText(byte, out);
      }
      return;
  }
}

void ScreenTextTranslator::translateText(std::uint8_t byte, std::string& out) {
  if (byte == kEscape) {
    state_ = State::Escape;
    out += static_cast<char>(byte);
  } else if (byte >= kFirstHighByte && options_.utf8) {
    appendCp437AsUtf8(byte, out);
  } else {
    out += static_cast<char>(byte);
  }
}

void ScreenTextTranslator::endControlSequence(std::uint8_t finalByte, std::string& out) {
  out += static_cast<char>(finalByte);
  state_ = State::Text;
  // ANSI.SYS leaves the cursor at the top left after a clear; the program relies on it.
  if (options_.homeAfterClear && finalByte == kEraseInDisplay && parameters_ == kEraseWholeScreen) {
    out += kCursorHome;
  }
}

}  // namespace gax::platform
