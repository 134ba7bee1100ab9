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

std::vector<std::uint64_t> rankKeys(const std::vector<scores::ScoreRecord>& records) {
  std::vector<std::uint64_t> keys;
  keys.reserve(records.size());
  for (const scores::ScoreRecord& record : records) keys.push_back(rankKey(record));
  return keys;
}

// One stable pass of a least-significant-digit radix sort of record indexes on their
// keys' digit at `shift`; nothing is moved when every key has the same digit there (the
// high bytes of the small numbers that scores are).
void sortOnDigit(const std::vector<std::uint64_t>& keys, std::vector<std::size_t>& order,
                 std::vector<std::size_t>& spare, unsigned shift) {
  std::array<std::size_t, kDigitValues> starts{};
  for (const std::size_t index : order) ++starts[(keys[index] >> shift) & kDigitMask];
  if (std::ranges::find(starts, order.size()) != starts.end()) return;
  std::size_t next = 0;
  for (std::size_t& start : starts) next += std::exchange(start, next);
  for (const std::size_t index : order)
    spare[starts[(keys[index] >> shift) & kDigitMask]++] = index;
  order.swap(spare);
}

}  // namespace

std::vector<std::size_t> rankedRecordIndexes(const std::vector<scores::ScoreRecord>& records) {
  // A radix sort rather than a comparison sort: a full file's 32767 records are ranked
  // in a few passes over their keys instead of half a million unpredictable branches,
  // and being stable, it keeps records equal in both keys in their file order. The
  // indexes are sorted, each key looked up, so that the memory a full file's ranking
  // takes is the keys and the indexes twice over, not a copy of both per pass.
  const std::vector<std::uint64_t> keys = rankKeys(records);
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::size_t> spare(records.size());
  for (unsigned shift = 0; shift < kKeyBits; shift += kBitsPerDigit) {
    sortOnDigit(keys, order, spare, shift);
  }
  return order;
}

std::vector<std::size_t> bestRecordIndexes(const std::vector<scores::ScoreRecord>& records,
                                           std::size_t count) {
  // The text forms list a screen's worth of callers: those are kept in rank order as the
  // records go by, and a record that does not rank above the last of them is passed
  // over at once, without sorting the whole file.
  struct Kept {
    std::uint64_t key;
    std::size_t index;
  };
  std::vector<Kept> best;
  best.reserve(count + 1);
  for (std::size_t i = 0; i < records.size() && count > 0; ++i) {
    const std::uint64_t key = rankKey(records[i]);
    // A later record with the same key ranks after the earlier ones.
    if (best.size() == count && key >= best.back().key) continue;
    const auto after = std::ranges::upper_bound(best, key, {}, &Kept::key);
    best.insert(after, Kept{key, i});
    if (best.size() > count) best.pop_back();
  }
  std::vector<std::size_t> order;
  order.reserve(best.size());
  for (const Kept& kept : best) order.push_back(kept.index);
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
