/*
 * Answers which league entries are already held, using keys made of board, sequence and line
 * digest, and merges incoming entries against them. SortedKeys searches a sorted vector; HeldKeys
 * lays the keys added during an import over a StoredKeys and presents both as one ordered
 * sequence. mergeIntoKeys looks up each entry's slot, has new entries checked by mergeEntries and
 * adds their keys at once, so that later entries of the same packet are compared with earlier
 * ones. digestOfHeldKeys walks the same ordered keys to digest an unbroken run of sequences. Key
 * order matters throughout: board, then sequence, then digest.
 */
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
  // For "entry 1 AB 7" and index 2 the loop steps past two blanks and the result is "AB". A line
  // with too few blanks gives an empty field.
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) {
    at = line.find(kBlank, at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  // For the last field find returns npos, and substr cuts the oversized length at the end of the
  // line.
  return line.substr(at, line.find(kBlank, at) - at);
}

// Leaves out the digest, so that conflicting entries share a slot. The tuple holds references into
// the key and must not outlive it.
auto slotOf(const HeldKey& key) {
  return std::tie(key.board, key.sequence);
}

// The keys of `sorted` from `first` on that `same` holds for.
template <typename Same>
std::vector<HeldKey> run(const std::vector<HeldKey>& sorted,
                         std::vector<HeldKey>::const_iterator first, Same same) {
  return std::vector<HeldKey>(first, std::find_if_not(first, sorted.end(), same));
}

}  // namespace

HeldKey keyOf(std::string_view board, std::uint64_t sequence, std::string_view line) {
  HeldKey key{std::string(board), sequence, {}};
  Digest digest;
  digest.add(line);
  const std::string bytes = digest.finish();
  // Relies on finish() giving at least as many bytes as the key's digest array holds.
  std::memcpy(key.digest.data(), bytes.data(), key.digest.size());
  return key;
}

HeldKey keyOf(const EntryLine& entry) {
  return keyOf(entry.entry.board, entry.entry.sequence, entry.line);
}

std::optional<HeldKey> keyOfStoredLine(std::string_view line) {
  if (!line.starts_with(kEntryWord)) return std::nullopt;
  // Board and sequence are the third and fourth words. The rest of the line is not parsed, but it
  // does enter the digest.
  const std::string_view board = fieldAfter(line, 2);
  std::optional<std::uint64_t> sequence = parseDecimal(fieldAfter(line, 3), kLargestSequence);
  if (!isBoardTag(board) || !sequence) return std::nullopt;
  return keyOf(board, *sequence, line);
}

SortedKeys::SortedKeys(std::vector<HeldKey> keys) : held_(std::move(keys)) {
  // unique drops only neighbouring duplicates, so the sort has to come first; the binary searches
  // below need it as well.
  std::sort(held_.begin(), held_.end());
  held_.erase(std::unique(held_.begin(), held_.end()), held_.end());
}

std::vector<HeldKey> SortedKeys::inSlot(const std::string& board, std::uint64_t sequence) const {
  // With keys A1, A2, A2 and B1, a search for A2 skips one key and run then collects the next two.
  auto first = std::partition_point(held_.begin(), held_.end(), [&](const HeldKey& key) {
    return slotOf(key) < std::tie(board, sequence);
  });
  return run(held_, first,
             [&](const HeldKey& key) { return key.board == board && key.sequence == sequence; });
}

std::vector<HeldKey> StoredKeys::ofBoard(const std::string& board) const {
  std::vector<HeldKey> keys;
  visitBoard(board, [&keys](const HeldKey& key) {
    keys.push_back(key);
    return true;
  });
  return keys;
}

void SortedKeys::visitBoard(const std::string& board, const KeyVisitor& visit) const {
  auto at = std::partition_point(held_.begin(), held_.end(),
                                 [&](const HeldKey& key) { return key.board < board; });
  // The end and the board are tested before visit is called, so the visitor sees no key of another
  // board.
  for (; at != held_.end() && at->board == board && visit(*at); ++at) {
  }
}

std::optional<HeldKey> SortedKeys::firstOfBoard(const std::string& board) const {
  auto first = std::partition_point(held_.begin(), held_.end(),
                                    [&](const HeldKey& key) { return key.board < board; });
  if (first == held_.end() || first->board != board) return std::nullopt;
  return *first;
}

std::vector<HeldKey> HeldKeys::inSlot(const std::string& board, std::uint64_t sequence) const {
  std::vector<HeldKey> keys = stored_.inSlot(board, sequence);
  // A value-initialised digest sorts no later than any other, so the bound lands on the slot's
  // first added key.
  for (auto at = added_.lower_bound(HeldKey{board, sequence, {}});
       at != added_.end() && at->board == board && at->sequence == sequence; ++at) {
    keys.push_back(*at);
  }
  // Added keys were appended after the stored ones; mergeIntoKeys runs a binary search on the
  // result and needs it sorted.
  std::sort(keys.begin(), keys.end());
  return keys;
}

void HeldKeys::visitBoard(const std::string& board, const KeyVisitor& visit) const {
  // The stored keys come in order, and the added ones are put among them.
  auto added = added_.lower_bound(HeldKey{board, 0, {}});
  const auto addedOfBoard = [&] { return added != added_.end() && added->board == board; };
  bool going = true;
  stored_.visitBoard(board, [&](const HeldKey& key) {
    // With stored sequences 1 and 3 and added ones 2 and 4, 2 is visited just before 3, and 4 is
    // left for the loop after the stored keys. Once visit returns false, going stops all three
    // places that call it.
    for (; going && addedOfBoard() && *added < key; ++added) going = visit(*added);
    going = going && visit(key);
    return going;
  });
  for (; going && addedOfBoard(); ++added) going = visit(*added);
}

std::optional<HeldKey> HeldKeys::firstOfBoard(const std::string& board) const {
  std::optional<HeldKey> first = stored_.firstOfBoard(board);
  auto added = added_.lower_bound(HeldKey{board, 0, {}});
  if (added != added_.end() && added->board == board && (!first || *added < *first)) {
    first = *added;
  }
  return first;
}

std::optional<std::string> digestOfHeldKeys(const HeldKeys& keys, const std::string& board,
                                            std::uint64_t upTo) {
  Digest digest;
  std::uint64_t next = 1;
  bool whole = true;
  keys.visitBoard(board, [&](const HeldKey& key) {
    // In order, a key below the next sequence holds the last one again.
    if (key.sequence < next || (next <= upTo && key.sequence != next)) {
      whole = false;
      return false;
    }
    // The walk goes on after upTo itself has been digested, so that a second key for upTo is still
    // noticed; only a larger sequence stops it.
    if (next > upTo) return false;
    digest.add(
        std::string_view(reinterpret_cast<const char*>(key.digest.data()), key.digest.size()));
    ++next;
    return true;
  });
  // The second test catches keys that ran out before upTo.
  if (!whole || next <= upTo) return std::nullopt;
  return digest.finish();
}

MergeReport mergeIntoKeys(HeldKeys& keys, std::vector<EntryLine> incoming,
                          const LeagueConfig& config, std::vector<EntryLine>& added) {
  MergeReport report;
  // The conflict test below looks only at the last conflict reported, so it relies on entries of
  // one slot following each other.
  putInSetOrder(incoming);
  for (EntryLine& entry : incoming) {
    HeldKey key = keyOf(entry);
    // One look at the entry's slot tells both whether it is held and whether another
    // entry holds its board's sequence.
    const std::vector<HeldKey> slot = keys.inSlot(key.board, key.sequence);
    if (std::binary_search(slot.begin(), slot.end(), key)) {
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
    // The entry was moved into the merge, so its board and sequence are read from the result, and
    // copied before that is moved on to `added`.
    const std::string board = none.front().entry.board;
    const std::uint64_t sequence = none.front().entry.sequence;
    keys.add(std::move(key));
    ++report.added;
    // The slot was read before this key was added, so anything in it is a different line for the
    // same sequence. The new entry is kept all the same, and two new lines for one held slot
    // report the conflict once.
    if (!slot.empty() && (report.newConflicts.empty() ||
                          !(report.newConflicts.back() == Conflict{board, sequence}))) {
      report.newConflicts.push_back(Conflict{board, sequence});
    }
    added.push_back(std::move(none.front()));
  }
  return report;
}

}  // namespace gax::league
