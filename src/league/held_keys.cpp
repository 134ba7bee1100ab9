#include "league/held_keys.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kEntryWord = "entry ";
constexpr char kBlank = ' ';

// The field after the `index`th blank of the line.
std::string_view fieldAfter(std::string_view line, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) {
    at = line.find(kBlank, at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  return line.substr(at, line.find(kBlank, at) - at);
}

auto slotOf(const HeldKey& key) {
  return std::tie(key.board, key.sequence);
}

std::size_t countInSlot(const std::vector<HeldKey>& keys, const std::string& board,
                        std::uint64_t sequence) {
  auto first = std::partition_point(keys.begin(), keys.end(), [&](const HeldKey& key) {
    return slotOf(key) < std::tie(board, sequence);
  });
  return static_cast<std::size_t>(std::find_if_not(first, keys.end(),
                                                   [&](const HeldKey& key) {
                                                     return key.board == board &&
                                                            key.sequence == sequence;
                                                   }) -
                                  first);
}

}  // namespace

HeldKey keyOf(std::string_view board, std::uint64_t sequence, std::string_view line) {
  HeldKey key{std::string(board), sequence, {}};
  Digest digest;
  digest.add(line);
  const std::string bytes = digest.finish();
  std::memcpy(key.digest.data(), bytes.data(), key.digest.size());
  return key;
}

HeldKey keyOf(const EntryLine& entry) {
  return keyOf(entry.entry.board, entry.entry.sequence, entry.line);
}

std::optional<HeldKey> keyOfStoredLine(std::string_view line) {
  if (!line.starts_with(kEntryWord)) return std::nullopt;
  const std::string_view board = fieldAfter(line, 2);
  std::optional<std::uint64_t> sequence = parseDecimal(fieldAfter(line, 3), kLargestSequence);
  if (!isBoardTag(board) || !sequence) return std::nullopt;
  return keyOf(board, *sequence, line);
}

HeldKeys::HeldKeys(std::vector<HeldKey> keys) : held_(std::move(keys)) {
  std::sort(held_.begin(), held_.end());
  held_.erase(std::unique(held_.begin(), held_.end()), held_.end());
}

bool HeldKeys::holds(const HeldKey& key) const {
  return std::binary_search(held_.begin(), held_.end(), key) || added_.count(key) != 0;
}

std::size_t HeldKeys::inSlot(const std::string& board, std::uint64_t sequence) const {
  std::size_t count = countInSlot(held_, board, sequence);
  for (auto at = added_.lower_bound(HeldKey{board, sequence, {}});
       at != added_.end() && at->board == board && at->sequence == sequence; ++at) {
    ++count;
  }
  return count;
}

void HeldKeys::add(HeldKey key) {
  if (!std::binary_search(held_.begin(), held_.end(), key)) added_.insert(std::move(key));
}

std::vector<HeldKey> HeldKeys::ofBoard(const std::string& board) const {
  std::vector<HeldKey> keys;
  auto first = std::partition_point(held_.begin(), held_.end(),
                                    [&](const HeldKey& key) { return key.board < board; });
  for (auto at = first; at != held_.end() && at->board == board; ++at) keys.push_back(*at);
  for (auto at = added_.lower_bound(HeldKey{board, 0, {}});
       at != added_.end() && at->board == board; ++at) {
    keys.push_back(*at);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

MergeReport mergeIntoKeys(HeldKeys& keys, std::vector<EntryLine> incoming,
                          const LeagueConfig& config, std::vector<EntryLine>& added) {
  MergeReport report;
  putInSetOrder(incoming);
  for (EntryLine& entry : incoming) {
    HeldKey key = keyOf(entry);
    if (keys.holds(key)) {
      ++report.alreadyKnown;
      continue;
    }
    std::vector<EntryLine> one;
    one.push_back(std::move(entry));
    std::vector<EntryLine> none;
    // The checks of a merge into an empty set are the checks of this entry alone.
    MergeReport single = mergeEntries(none, std::move(one), config);
    if (!single.rejected.empty()) {
      report.rejected.push_back(single.rejected.front());
      continue;
    }
    const std::string board = none.front().entry.board;
    const std::uint64_t sequence = none.front().entry.sequence;
    keys.add(std::move(key));
    ++report.added;
    if (keys.inSlot(board, sequence) > 1 &&
        (report.newConflicts.empty() ||
         !(report.newConflicts.back() == Conflict{board, sequence}))) {
      report.newConflicts.push_back(Conflict{board, sequence});
    }
    added.push_back(std::move(none.front()));
  }
  return report;
}

}  // namespace gax::league
