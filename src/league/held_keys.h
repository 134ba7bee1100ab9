#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_config.h"
#include "league/league_entry.h"
#include "league/league_merge.h"

// What an import needs to know of the entries a store holds: for each, its board, its
// sequence and a digest of its line, a small part of the entry itself, so that the
// memory of an import grows with the number of entries held and not with their text.
namespace gax::league {

struct HeldKey {
  std::string board;
  std::uint64_t sequence = 0;
  std::array<unsigned char, Digest::kBytes> digest{};
  auto operator<=>(const HeldKey&) const = default;
};

HeldKey keyOf(std::string_view board, std::uint64_t sequence, std::string_view line);
HeldKey keyOf(const EntryLine& entry);
// The key of a stored entry line, read from its board and sequence fields alone (the
// store's digests vouch for the rest); nothing for a line of another form.
std::optional<HeldKey> keyOfStoredLine(std::string_view line);

// The keys held, in order, and those added since.
class HeldKeys {
 public:
  explicit HeldKeys(std::vector<HeldKey> keys);
  bool holds(const HeldKey& key) const;
  // How many different entries are held for the board's sequence.
  std::size_t inSlot(const std::string& board, std::uint64_t sequence) const;
  void add(HeldKey key);
  // The keys of one board, in order.
  std::vector<HeldKey> ofBoard(const std::string& board) const;

 private:
  std::vector<HeldKey> held_;  // sorted
  std::set<HeldKey> added_;    // a packet's worth, or a whole old packet's
};

// mergeEntries for a store known by its keys: the entries of `incoming` it does not
// hold, of the league, from the roster and signed by the key of their sequence, go to
// `added` (an entry with its signer set was checked already); the others are reported.
MergeReport mergeIntoKeys(HeldKeys& keys, std::vector<EntryLine> incoming,
                          const LeagueConfig& config, std::vector<EntryLine>& added);

}  // namespace gax::league
