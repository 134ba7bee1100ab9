/*
 * Decodes UTF-8 one character at a time and builds on that to turn whole texts into code page 437.
 * A lead byte picks a table row, which gives the length and the limits for the second byte; the
 * text conversion then maps each decoded value to one byte. Nothing is kept between calls.
 */
#include "platform/text/utf8_text.h"

#include <algorithm>
#include <array>

#include "platform/text/screen_text_translator.h"

namespace gax::platform {
namespace {

constexpr std::uint8_t kFirstHighByte = 0x80;
constexpr std::uint8_t kFirstContinuation = 0x80;
constexpr std::uint8_t kLastContinuation = 0xBF;
constexpr unsigned kContinuationBits = 6;
constexpr std::uint8_t kContinuationValueMask = 0x3F;

// The lead bytes of UTF-8, what each leaves of its byte for the value, and the range
// the byte after it must fall in (narrower than a plain continuation where that keeps
// out overlong forms, surrogates and values past U+10FFFF).
struct LeadBytes {
  std::uint8_t first;
  std::uint8_t last;
  std::size_t length;
  std::uint8_t valueMask;
  std::uint8_t secondFirst;
  std::uint8_t secondLast;
};

// Bytes 80 to C1 and F5 to FF are in no row, so they begin no character. ED stops at 9F because ED
// A0 would start the surrogate D800.
constexpr std::array kLeadBytes{
    LeadBytes{0xC2, 0xDF, 2, 0x1F, 0x80, 0xBF}, LeadBytes{0xE0, 0xE0, 3, 0x0F, 0xA0, 0xBF},
    LeadBytes{0xE1, 0xEC, 3, 0x0F, 0x80, 0xBF}, LeadBytes{0xED, 0xED, 3, 0x0F, 0x80, 0x9F},
    LeadBytes{0xEE, 0xEF, 3, 0x0F, 0x80, 0xBF}, LeadBytes{0xF0, 0xF0, 4, 0x07, 0x90, 0xBF},
    LeadBytes{0xF1, 0xF3, 4, 0x07, 0x80, 0xBF}, LeadBytes{0xF4, 0xF4, 4, 0x07, 0x80, 0x8F},
};

const LeadBytes* leadBytesOf(std::uint8_t byte) {
  const auto* found = std::ranges::find_if(kLeadBytes, [byte](const LeadBytes& lead) {
    return byte >= lead.first && byte <= lead.last;
  });
  return found == kLeadBytes.end() ? nullptr : found;
}

bool fitsAt(const LeadBytes& lead, std::size_t index, std::uint8_t byte) {
  if (index == 1) return byte >= lead.secondFirst && byte <= lead.secondLast;
  return byte >= kFirstContinuation && byte <= kLastContinuation;
}

}  // namespace

Utf8Start readUtf8Start(std::string_view bytes) {
  if (bytes.empty()) return {Utf8Start::Kind::Unfinished, 0};
  const LeadBytes* lead = leadBytesOf(static_cast<std::uint8_t>(bytes.front()));
  if (lead == nullptr) return {Utf8Start::Kind::Broken, 1};
  char32_t value = static_cast<std::uint8_t>(bytes.front()) & lead->valueMask;
  for (std::size_t index = 1; index < lead->length; ++index) {
    // Checked before the byte is read: E2 82 alone gives Unfinished with length 2.
    if (index == bytes.size()) return {Utf8Start::Kind::Unfinished, index};
    const auto byte = static_cast<std::uint8_t>(bytes[index]);
    // The breaking byte is not counted, since it may begin the next character: E2 41 is Broken
    // with length 1.
    if (!fitsAt(*lead, index, byte)) return {Utf8Start::Kind::Broken, index};
    // E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = (value << kContinuationBits) | (byte & kContinuationValueMask);
  }
  return {Utf8Start::Kind::Character, lead->length, value};
}

std::uint8_t cp437ForCharacter(char32_t codePoint) {
  return cp437ByteFor(codePoint).value_or(kNoSuchCharacter);
}

std::optional<std::string> cp437FromUtf8Text(std::string_view text) {
  std::string converted;
  bool wide = false;
  while (!text.empty()) {
    const auto first = static_cast<std::uint8_t>(text.front());
    if (first < kFirstHighByte) {
      converted += text.front();
      text.remove_prefix(1);
      continue;
    }
    const Utf8Start start = readUtf8Start(text);
    // One broken or cut-off character rejects the whole text, dropping what was converted so far.
    if (start.kind != Utf8Start::Kind::Character) return std::nullopt;
    converted += static_cast<char>(cp437ForCharacter(start.codePoint));
    text.remove_prefix(start.length);
    wide = true;
  }
  // Empty text and text wholly below 128 end here, giving nothing just as invalid text does.
  if (!wide) return std::nullopt;
  return converted;
}

}  // namespace gax::platform
