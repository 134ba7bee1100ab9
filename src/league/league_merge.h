#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_config.h"
#include "league/league_entry.h"

// The merge of what a board learns into what it knows: a set union keyed by the entry
// itself, so that the same entries, arriving in any order, any number of times, give
// the same set on every board. The set is kept in one order (board, then sequence,
// then the line's bytes), which makes it the same file everywhere too.
namespace gax::league {

enum class RejectReason { OtherLeague, NotOnRoster, BadSignature, KeyNotForSequence };
std::string_view reasonText(RejectReason reason);

struct Rejection {
  std::string board;
  std::uint64_t sequence = 0;
  RejectReason reason = RejectReason::BadSignature;
};

// One board's sequence number with two or more different entries signed by it.
struct Conflict {
  std::string board;
  std::uint64_t sequence = 0;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct MergeReport {
  std::size_t added = 0;
  std::size_t alreadyKnown = 0;
  std::vector<Rejection> rejected;
  std::vector<Conflict> newConflicts;  // conflicts this merge brought in
};

// The entries in the set's own order, each once.
void putInSetOrder(std::vector<EntryLine>& entries);

// Adds to `known` (in set order) every entry of `incoming` that it does not hold yet
// and that belongs to the configured league, comes from a board on the roster and
// carries the valid signature of the key the roster gives its sequence (which becomes
// its signer); the others are reported and left out. An entry that comes with its
// signer set was checked already, and is taken as it is. The entries added are also
// put in `added`, when given, in set order.
MergeReport mergeEntries(std::vector<EntryLine>& known, std::vector<EntryLine> incoming,
                         const LeagueConfig& config, std::vector<EntryLine>* added = nullptr);

// Whether an entry that was checked when it arrived counts under `roster`: its board's
// key for its sequence is the key it was found to be signed by. An entry of a store of
// the first form, whose signer was never written down, counts while its board is on the
// roster (it was checked when it came).
bool countsUnder(const EntryLine& entry, const Roster& roster);
// The entries of `held` that count under the roster, in the same order.
std::vector<EntryLine> entriesCountingUnder(std::vector<EntryLine> held, const Roster& roster);
// The key of the entry's board that its signature is by, looked for among all the keys
// the roster names for the board; nothing when none.
std::optional<std::string> signerOf(const LeagueEntry& entry, const Roster& roster);

// Every (board, sequence) of `known` (in set order) that holds more than one entry.
std::vector<Conflict> conflictsIn(const std::vector<EntryLine>& known);

}  // namespace gax::league
