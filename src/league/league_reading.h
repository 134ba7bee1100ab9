#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "league/journal.h"
#include "league/league_board.h"
#include "league/league_checkpoints_file.h"
#include "league/league_files.h"
#include "league/league_merge.h"
#include "league/league_peers.h"
#include "league/league_store.h"
#include "platform/files/record_file.h"

// What the league's commands share in reading the board's files under their locks:
// the store with the journal, the peers' summaries and the checkpoints, and the lines
// the log gets about them.
namespace gax::league {

// How much of the journal's end a read keeps (LockedKnown::journalEnd).
inline constexpr std::size_t kJournalEndKept = 4096;
// The lock file is a file of records of one byte, locked whole.
inline constexpr std::size_t kLockRecordLength = 1;
// The peers' summaries and the checkpoints: far more than a thousand boards' take.
inline constexpr std::size_t kLargestPeersFile = 16 * 1024 * 1024;

// A file's name, fit to quote in the log.
std::string fileName(const std::filesystem::path& path);
// The rejections and conflicts of a merge, in the log, with `source` named.
void logRejections(const std::string& source, const MergeReport& report, const LogSink& log);

// The journal, read under the score file's shared lock; the score file is only opened
// to read, never made.
std::optional<JournalContent> readJournal(const LeagueFiles& files, std::string* whyNot);
// Its bytes from `from` on (all of them from 0), read the same way, with the length of
// the whole journal as read: less than `from` (and no text) when it is shorter than
// that now. A missing journal has no bytes.
struct JournalBytes {
  std::string text;
  std::uint64_t from = 0;
  std::uint64_t length = 0;
};
std::optional<JournalBytes> readJournalBytes(const LeagueFiles& files, std::uint64_t from,
                                             std::string* whyNot);
void reportJournalDamage(const JournalContent& journal, const LogSink& log);

// Rejections of this board's own games signed by a key the roster does not name yet
// are said when each game is recorded, not again on every read.
MergeReport withoutPendingKeyRejections(MergeReport report, const LeagueBoard& board);
// This board's games signed with its next key before the roster names it: held and
// sent like any other, so that a peer whose roster has the key already takes them, and
// counted wherever the roster gives their sequences that key.
void markNextKeyGames(std::vector<EntryLine>& journal, const LeagueBoard& board);

// The store's lock of `lockKind`; nothing, with why in `error`, when it cannot be had
// (with StoreWait::None it is tried once, and `busy` says an import held it).
std::optional<platform::files::RecordFile> lockStore(const LeagueFiles& files,
                                                     platform::files::FileLock lockKind,
                                                     StoreWait wait, bool* busy,
                                                     std::string* error);

// The store and the journal, read under the store's lock of `lockKind`, which is held
// for as long as the result is. With StoreWait::None the lock is tried once.
struct LockedKnown {
  std::optional<platform::files::RecordFile> lock;
  std::optional<StoreContent> store;   // its entries moved to `held`
  std::vector<EntryLine> held;         // the store's entries and the journal's, in set order
  std::vector<EntryLine> fromJournal;  // the journal's entries the store does not hold
  // The journal as it was read: its length, its lines and its last kJournalEndKept
  // bytes, which show later whether it is the same journal grown by appending.
  JournalBytes journalEnd;
  std::size_t journalLines = 0;
  std::vector<std::size_t> journalUnreadable;
  bool journalTorn = false;
  MergeReport journalReport;  // the journal's entries refused, as the log was told of them
  std::string error;
  bool storeBusy = false;  // with StoreWait::None: an import held the store
};
LockedKnown lockAndRead(const LeagueFiles& files, const LeagueBoard& board, const LogSink& log,
                        platform::files::FileLock lockKind, StoreWait wait = StoreWait::Bounded);

// The signers of a store of the first form's entries, found among their boards' keys;
// an entry signed by none of them is left out and counted in the log.
void findSigners(std::vector<EntryLine>& held, const LeagueConfig& config, const LogSink& log);

// The peers' summaries and the checkpoints held: empty when there are none, or when the
// file cannot be read (which the log is told).
PeerSummaries readPeers(const LeagueFiles& files, const LogSink& log);
HeldCheckpoints readCheckpoints(const LeagueFiles& files, const LogSink& log);
// Writes the checkpoints when they changed; a failure is told to the log.
void keepCheckpoints(const LeagueFiles& files, const HeldCheckpoints& held, bool changed,
                     const LogSink& log);

}  // namespace gax::league
