#include "frontend/bulletin_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "door/drop_text.h"
#include "platform/text/printable_text.h"
#include "platform/text/utf8_text.h"

namespace gax::frontend {

namespace {

constexpr unsigned kBitsPerDigit = 8;
constexpr std::size_t kDigitValues = std::size_t{1} << kBitsPerDigit;
constexpr std::uint64_t kDigitMask = kDigitValues - 1;
constexpr unsigned kKeyBits = 64;
constexpr unsigned kHalfKeyBits = 32;
// Flipping the sign bit orders 32-bit numbers as their unsigned bit patterns.
constexpr std::uint32_t kSignBit = 0x80000000U;

// A record's place in the ranking as one number that sorts upwards: the high score
// reversed (higher first) above the games played (fewer first).
std::uint64_t rankKey(const scores::ScoreRecord& record) {
  const std::uint32_t higherFirst = ~(static_cast<std::uint32_t>(record.highScore) ^ kSignBit);
  const std::uint32_t fewerFirst = static_cast<std::uint32_t>(record.gamesPlayed) ^ kSignBit;
  return (std::uint64_t{higherFirst} << kHalfKeyBits) | fewerFirst;
}

struct Ranked {
  std::uint64_t key;
  std::size_t index;
};

// One stable pass of a least-significant-digit radix sort on the digit at `shift`;
// nothing is moved when every key has the same digit there (the high bytes of the
// small numbers that scores are).
void sortOnDigit(std::vector<Ranked>& items, std::vector<Ranked>& spare, unsigned shift) {
  std::array<std::size_t, kDigitValues> starts{};
  for (const Ranked& item : items) ++starts[(item.key >> shift) & kDigitMask];
  if (std::ranges::find(starts, items.size()) != starts.end()) return;
  std::size_t next = 0;
  for (std::size_t& start : starts) next += std::exchange(start, next);
  for (const Ranked& item : items) spare[starts[(item.key >> shift) & kDigitMask]++] = item;
  items.swap(spare);
}

}  // namespace

std::vector<std::size_t> rankedRecordIndexes(const std::vector<scores::ScoreRecord>& records) {
  // A radix sort rather than a comparison sort: a full file's 32767 records are ranked
  // in a few passes over their keys instead of half a million unpredictable branches,
  // and being stable, it keeps records equal in both keys in their file order.
  std::vector<Ranked> items(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) items[i] = {rankKey(records[i]), i};
  std::vector<Ranked> spare(records.size());
  for (unsigned shift = 0; shift < kKeyBits; shift += kBitsPerDigit) {
    sortOnDigit(items, spare, shift);
  }
  std::vector<std::size_t> order;
  order.reserve(items.size());
  for (const Ranked& item : items) order.push_back(item.index);
  return order;
}

std::string bulletinTitleFromArgument(std::string_view argument) {
  const std::optional<std::string> converted = platform::text::cp437FromUtf8Text(argument);
  return platform::text::printableText(converted ? std::string_view(*converted) : argument);
}

std::string leagueBulletinTitle(const league::LeagueStanding& standing) {
  // A league's name is letters, digits and a few signs: text as it is.
  return "GAX League " + standing.league;
}

}  // namespace gax::frontend
