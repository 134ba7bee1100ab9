#include "frontend/bulletin_data.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>

#include "door/drop_text.h"
#include "platform/screen_text_translator.h"

namespace gax::frontend {

namespace {

constexpr unsigned kFirstHighByte = 0x80;
constexpr unsigned kLastByte = 0xFF;
constexpr char kNoSuchCharacter = '?';

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
std::size_t utf8SequenceLength(unsigned char lead) {
  constexpr unsigned char kFirstTwoByteLead = 0xC2;
  constexpr unsigned char kFirstThreeByteLead = 0xE0;
  constexpr unsigned char kFirstFourByteLead = 0xF0;
  constexpr unsigned char kLastFourByteLead = 0xF4;
  if (lead < kFirstHighByte) return 1;
  if (lead < kFirstTwoByteLead) return 0;
  if (lead < kFirstThreeByteLead) return 2;
  if (lead < kFirstFourByteLead) return 3;
  if (lead <= kLastFourByteLead) return 4;
  return 0;
}

bool isContinuation(unsigned char byte) {
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuationMark = 0x80;
  return (byte & kContinuationMask) == kContinuationMark;
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if (!isContinuation(static_cast<unsigned char>(text[at + i]))) return false;
    }
    at += length;
  }
  return true;
}

// Each code page 437 character above 127 by its UTF-8 form, from the one table of them.
std::map<std::string, char, std::less<>> cp437ByUtf8() {
  std::map<std::string, char, std::less<>> table;
  for (unsigned byte = kFirstHighByte; byte <= kLastByte; ++byte) {
    std::string utf8;
    platform::appendCp437AsUtf8(static_cast<std::uint8_t>(byte), utf8);
    table.emplace(std::move(utf8), static_cast<char>(byte));
  }
  return table;
}

std::string cp437FromUtf8(std::string_view text) {
  const auto table = cp437ByUtf8();
  std::string converted;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
    const std::string_view character = text.substr(at, length);
    if (length == 1) {
      converted += character;
    } else {
      auto found = table.find(character);
      converted += found == table.end() ? kNoSuchCharacter : found->second;
    }
    at += length;
  }
  return converted;
}

}  // namespace

std::vector<std::size_t> rankedRecordIndexes(const std::vector<ScoreRecord>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: records equal in both keep their order in the file.
  std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
    const ScoreRecord& first = records[a];
    const ScoreRecord& second = records[b];
    if (first.highScore != second.highScore) return first.highScore > second.highScore;
    return first.gamesPlayed < second.gamesPlayed;
  });
  return order;
}

std::string bulletinTitleFromArgument(std::string_view argument) {
  return door::printableText(isUtf8(argument) ? cp437FromUtf8(argument) : std::string(argument));
}

}  // namespace gax::frontend
