#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/league_checkpoint.h"
#include "league/league_config.h"
#include "league/league_entry.h"
#include "league/league_merge.h"
#include "league/league_table.h"

// The league table's tallies kept beside the store (gaxleague.tab), derived from the
// store, the journal, the checkpoints and the roster, so that a table after an import
// or a recorded game reads them and only what was appended since:
//
//   GAX-LEAGUE-TABLE 1
//   roster DIGEST                        the league, the board, its key and the roster
//   checkpoints LENGTH DIGEST            gaxleague.chk as it was read (0 - when none)
//   store LENGTH DIGEST                  gaxleague.dat's length and its last bytes' digest
//   journal LENGTH LINES DIGEST          the same of gaxleague.jnl, and its lines
//   unreadable LINE                      each journal line that could not be read
//   refused BOARD SEQUENCE REASON        each journal entry refused, as the log is told
//   covered BOARD UPTO                   the checkpoints that count
//   held BOARD FIRST LAST                the sequences a board holds entries of, in ranges
//   pending BOARD SEQUENCE DIGEST SIGNER a journal entry the store does not hold yet
//   row HOME NAME GAMES WINS BEST        the table's rows, as it counts them
//   end DIGEST                           of every line before this one
//
// Each DIGEST is BLAKE2b-128 (hex). The tallies are the table's only while every source
// is as recorded or has only grown by appending: anything else means the full count.
namespace gax::league {

inline constexpr std::string_view kTableCacheFileName = "gaxleague.tab";
inline constexpr std::string_view kTableCacheHeader = "GAX-LEAGUE-TABLE 1";
// How many of a file's last bytes up to where it was read show it is the same file: far
// more than the commit line a store's batch ends with, or a journal's last line.
inline constexpr std::size_t kCheckedTailBytes = 4096;

// Where an append-only file was read up to, and the digest of its last bytes up to there.
struct FileMark {
  std::uint64_t length = 0;
  std::string tailDigest;  // empty for an empty or missing file
  friend bool operator==(const FileMark&, const FileMark&) = default;
};
// The mark of `text`, the file's last bytes up to `length` (at least kCheckedTailBytes
// of them, or all when the file is shorter).
FileMark markOf(std::string_view text, std::uint64_t length);

// The digest of what the table counts under: the league, the board and its own key (which
// marks its games signed by a key the roster does not name yet) and every roster key.
std::string rosterDigest(const LeagueConfig& config, const std::string& ownKey,
                         std::uint64_t ownKeyFrom, bool ownKeyOnRoster);

// A journal entry the roster refuses, which the log is told of on every read.
struct RefusedEntry {
  std::string board;
  std::uint64_t sequence = 0;
  RejectReason reason = RejectReason::BadSignature;
  friend bool operator==(const RefusedEntry&, const RefusedEntry&) = default;
};

// What the tallies were computed from.
struct TableSources {
  std::string roster;
  std::uint64_t checkpointsLength = 0;
  std::string checkpointsDigest;  // empty when there were none
  FileMark store;
  FileMark journal;
  std::size_t journalLines = 0;
  std::vector<std::size_t> journalUnreadable;
  std::vector<RefusedEntry> journalRefused;  // in the order the log is told of them
  friend bool operator==(const TableSources&, const TableSources&) = default;
};

// A held entry of the journal that the store does not hold: when the store gets it, the
// same line checked against the same key, it is not counted again.
struct PendingEntry {
  std::string lineDigest;
  std::string signer;
  friend bool operator==(const PendingEntry&, const PendingEntry&) = default;
};

using Slot = std::pair<std::string, std::uint64_t>;  // board, sequence
using SequenceRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The table as it is counted, and what it takes to count one more entry.
struct TableTally {
  std::map<std::string, SequenceRanges> held;  // by board: every sequence held, any entry
  std::map<Slot, PendingEntry> pending;
  std::map<std::string, std::uint64_t> coveredUpTo;               // by board, from its checkpoint
  std::map<std::pair<std::string, std::string>, LeagueRow> rows;  // by home, name
  friend bool operator==(const TableTally&, const TableTally&) = default;
};

struct TableCache {
  TableSources sources;
  TableTally tally;
  friend bool operator==(const TableCache&, const TableCache&) = default;
};

std::string formatTableCache(const TableCache& cache);
// Nothing when the text is not a whole cache of this form.
std::optional<TableCache> parseTableCache(std::string_view text);

// What it takes to count more entries into the full count of `held` (everything held,
// in set order) under the checkpoints that count: `pending` are the journal's entries
// the store lacks. Its rows are then the table's, given by keepRows.
TableTally tallyOf(const std::vector<EntryLine>& held, const std::vector<EntryLine>& pending,
                   const std::vector<Checkpoint>& checkpoints);
void keepRows(TableTally& tally, const std::vector<LeagueRow>& table);

// The rows of the tally in the table's order.
std::vector<LeagueRow> tableOf(const TableTally& tally);

// One more entry of the store (with its signer), counted as the full count would count
// it: false when the tally cannot say what that gives (its sequence is held already by
// another line, or by a line of the store), and the table must be counted anew. The
// very line of a pending journal entry, with the same signer, is no longer pending and
// counts no more than it did.
bool addStoreEntry(TableTally& tally, const EntryLine& entry, const Roster& roster);

// Where a journal entry, not yet checked, stands against what the tally holds.
enum class JournalSlot { Free, SameLine, Taken };
JournalSlot journalSlotOf(const TableTally& tally, const EntryLine& entry);
// One more journal entry the store does not hold, taken by its check against the
// roster: false when its sequence is held already.
bool addJournalEntry(TableTally& tally, const EntryLine& entry, const Roster& roster);

// The BLAKE2b-128 digest of the bytes.
std::string digestOf(std::string_view bytes);

}  // namespace gax::league
