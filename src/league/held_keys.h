#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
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

using KeyVisitor = std::function<bool(const HeldKey&)>;

// The keys a store holds, as an import asks after them.
class StoredKeys {
 public:
  virtual ~StoredKeys() = default;
  // The keys held for the board's sequence (one, or more for a conflict), in order.
  virtual std::vector<HeldKey> inSlot(const std::string& board, std::uint64_t sequence) const = 0;
  // Hands the keys of one board to `visit` in order, until it returns false.
  virtual void visitBoard(const std::string& board, const KeyVisitor& visit) const = 0;
  // The least key of one board, when it has one.
  virtual std::optional<HeldKey> firstOfBoard(const std::string& board) const = 0;
  // The keys of one board, in order.
  std::vector<HeldKey> ofBoard(const std::string& board) const;
};

// Keys held in memory, in order: a store small enough to read whole.
class SortedKeys final : public StoredKeys {
 public:
  explicit SortedKeys(std::vector<HeldKey> keys);
  std::vector<HeldKey> inSlot(const std::string& board, std::uint64_t sequence) const override;
  void visitBoard(const std::string& board, const KeyVisitor& visit) const override;
  std::optional<HeldKey> firstOfBoard(const std::string& board) const override;

 private:
  std::vector<HeldKey> held_;  // sorted, each once
};

// The keys a store holds and those an import added since.
class HeldKeys {
 public:
  explicit HeldKeys(const StoredKeys& stored) : stored_(stored) {}
  // The keys held for the board's sequence, stored or added, in order.
  std::vector<HeldKey> inSlot(const std::string& board, std::uint64_t sequence) const;
  // A key not held yet.
  void add(HeldKey key) { added_.insert(std::move(key)); }
  // The keys of one board, stored or added, in order, until `visit` returns false; the
  // least of them.
  void visitBoard(const std::string& board, const KeyVisitor& visit) const;
  std::optional<HeldKey> firstOfBoard(const std::string& board) const;
  // The keys added, in order.
  const std::set<HeldKey>& added() const { return added_; }

 private:
  const StoredKeys& stored_;
  std::set<HeldKey> added_;  // a packet's worth
};

// The digest a checkpoint of the board's sequences 1..upTo carries (digestOfKeys), from
// the keys held read one at a time: nothing when one of them is missing or held twice.
std::optional<std::string> digestOfHeldKeys(const HeldKeys& keys, const std::string& board,
                                            std::uint64_t upTo);

// mergeEntries for a store known by its keys: the entries of `incoming` it does not
// hold, of the league, from the roster and signed by the key of their sequence, go to
// `added` (an entry with its signer set was checked already); the others are reported.
MergeReport mergeIntoKeys(HeldKeys& keys, std::vector<EntryLine> incoming,
                          const LeagueConfig& config, std::vector<EntryLine>& added);

}  // namespace gax::league
