/*
 * Keeps a vector of signed entries as a sorted set and folds new ones into it. mergeEntries sorts
 * the incoming batch, drops what is held, checks the signature of what has no signer yet, and
 * merges the rest in one pass. The searches in the vectors rely on the order of inSetOrder, which
 * putInSetOrder sets up. That order puts the entries of one slot side by side, so conflicts are
 * found among neighbours.
 */
#include "league/league_merge.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace gax::league {

namespace {

// The tuple holds references, so a comparison copies no string; it must not outlive the entry.
auto setKey(const EntryLine& entry) {
  return std::tie(entry.entry.board, entry.entry.sequence, entry.line);
}

bool inSetOrder(const EntryLine& a, const EntryLine& b) {
  return setKey(a) < setKey(b);
}

bool sameEntry(const EntryLine& a, const EntryLine& b) {
  return a.line == b.line;
}

bool sameSlot(const EntryLine& a, const EntryLine& b) {
  return a.entry.board == b.entry.board && a.entry.sequence == b.entry.sequence;
}

// The search compares board, sequence and line but not the signer, so a held entry matches
// whatever signer the new copy carries.
bool holds(const std::vector<EntryLine>& known, const EntryLine& entry) {
  return std::binary_search(known.begin(), known.end(), entry, inSetOrder);
}

// Why the entry is left out, or nothing with its signer set.
std::optional<RejectReason> whyRejected(EntryLine& entry, const LeagueConfig& config) {
  if (entry.entry.league != config.league) return RejectReason::OtherLeague;
  const RosterKey* key = keyFor(config.roster, entry.entry.board, entry.entry.sequence);
  if (key == nullptr) return RejectReason::NotOnRoster;
  if (!hasValidSignature(entry.entry, key->publicKey)) {
    // Said apart, since a roster line that is still to come admits it.
    if (signerOf(entry.entry, config.roster)) return RejectReason::KeyNotForSequence;
    return RejectReason::BadSignature;
  }
  // Set only once the signature has verified, because mergeEntries takes an entry that has a
  // signer without checking it again.
  entry.signer = key->publicKey;
  return std::nullopt;
}

// How many entries of `known` (in set order) are in the slot.
std::size_t entriesInSlot(const std::vector<EntryLine>& known, const Conflict& slot) {
  // The slot has no line to compare, but board and sequence lead the set order, so the halving
  // search still works. With slots (A,1), (A,2), (A,2), (B,1), the slot (A,2) gives first at 1,
  // last at 3 and a count of 2.
  auto first = std::partition_point(known.begin(), known.end(), [&](const EntryLine& entry) {
    return std::tie(entry.entry.board, entry.entry.sequence) < std::tie(slot.board, slot.sequence);
  });
  auto last = std::find_if_not(first, known.end(), [&](const EntryLine& entry) {
    return entry.entry.board == slot.board && entry.entry.sequence == slot.sequence;
  });
  return static_cast<std::size_t>(std::distance(first, last));
}

}  // namespace

std::string_view reasonText(RejectReason reason) {
  switch (reason) {
    case RejectReason::OtherLeague:
      return "from another league";
    case RejectReason::NotOnRoster:
      return "board not on the roster";
    case RejectReason::BadSignature:
      return "bad signature";
    case RejectReason::KeyNotForSequence:
      return "signed by a key of its board that the roster does not give this sequence";
  }
  return "rejected";
}

void putInSetOrder(std::vector<EntryLine>& entries) {
  std::sort(entries.begin(), entries.end(), inSetOrder);
  // std::unique drops only equal neighbours, so the sort has to come first.
  entries.erase(std::unique(entries.begin(), entries.end(), sameEntry), entries.end());
}

MergeReport mergeEntries(std::vector<EntryLine>& known, std::vector<EntryLine> incoming,
                         const LeagueConfig& config, std::vector<EntryLine>* added) {
  MergeReport report;
  // A sorted batch leaves accepted sorted too, which std::merge and the slot loop below need;
  // copies within the batch go before anything is counted.
  putInSetOrder(incoming);
  std::vector<EntryLine> accepted;
  for (EntryLine& entry : incoming) {
    // Asked first, so a held entry costs no signature check and is not reported as rejected, even
    // if the roster has changed since.
    if (holds(known, entry)) {
      ++report.alreadyKnown;
    } else if (entry.signer.empty() && entry.entry.league != config.league) {
      report.rejected.push_back(
          Rejection{entry.entry.board, entry.entry.sequence, RejectReason::OtherLeague});
    } else if (!entry.signer.empty()) {
      accepted.push_back(std::move(entry));
    } else if (std::optional<RejectReason> reason = whyRejected(entry, config)) {
      report.rejected.push_back(Rejection{entry.entry.board, entry.entry.sequence, *reason});
    } else {
      accepted.push_back(std::move(entry));
    }
  }
  report.added = accepted.size();
  if (added != nullptr) added->insert(added->end(), accepted.begin(), accepted.end());
  // Gathered before the merge, which moves the strings out of accepted; the copy into added comes
  // earlier for the same reason.
  std::vector<Conflict> acceptedSlots;
  for (const EntryLine& entry : accepted) {
    Conflict slot{entry.entry.board, entry.entry.sequence};
    if (acceptedSlots.empty() || !(acceptedSlots.back() == slot)) acceptedSlots.push_back(slot);
  }
  std::vector<EntryLine> merged;
  merged.reserve(known.size() + accepted.size());
  std::merge(std::make_move_iterator(known.begin()), std::make_move_iterator(known.end()),
             std::make_move_iterator(accepted.begin()), std::make_move_iterator(accepted.end()),
             std::back_inserter(merged), inSetOrder);
  known = std::move(merged);
  for (const Conflict& slot : acceptedSlots) {
    // Counted in the merged set, so a conflict shows whether the other entry was held before or
    // came in the same batch.
    if (entriesInSlot(known, slot) > 1) report.newConflicts.push_back(slot);
  }
  return report;
}

bool countsUnder(const EntryLine& entry, const Roster& roster) {
  const RosterKey* key = keyFor(roster, entry.entry.board, entry.entry.sequence);
  return key != nullptr && (entry.signer.empty() || entry.signer == key->publicKey);
}

std::vector<EntryLine> entriesCountingUnder(std::vector<EntryLine> held, const Roster& roster) {
  std::erase_if(held, [&roster](const EntryLine& entry) { return !countsUnder(entry, roster); });
  return held;
}

std::optional<std::string> signerOf(const LeagueEntry& entry, const Roster& roster) {
  auto member = roster.find(entry.board);
  if (member == roster.end()) return std::nullopt;
  for (const RosterKey& key : member->second) {
    if (hasValidSignature(entry, key.publicKey)) return key.publicKey;
  }
  return std::nullopt;
}

std::vector<Conflict> conflictsIn(const std::vector<EntryLine>& known) {
  std::vector<Conflict> conflicts;
  for (std::size_t i = 1; i < known.size(); ++i) {
    if (!sameSlot(known[i - 1], known[i])) continue;
    Conflict conflict{known[i].entry.board, known[i].entry.sequence};
    // Three entries in one slot make two neighbouring pairs; the look at the last conflict keeps
    // the slot from being listed twice.
    if (conflicts.empty() || !(conflicts.back() == conflict)) conflicts.push_back(conflict);
  }
  return conflicts;
}

}  // namespace gax::league
