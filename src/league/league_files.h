#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/journal.h"
#include "league/league_board.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_peers.h"
#include "league/league_store.h"
#include "league/league_table.h"

// The league's files in the door directory, and what is done with them under their
// locks: the journal beside the score file (under its lock), the store and the packets
// under the store's own lock file, so that two imports at once do not lose each
// other's entries.
namespace gax::league {

inline constexpr std::string_view kLockFileName = "gaxleague.lck";
// The newest checkpoint of each board the board holds, as their boards signed them:
//   GAX-LEAGUE-CHECKPOINTS 1
//   checkpoint ... / row ...
// written whole, as one step, by an import or a --league-checkpoint that changes it.
inline constexpr std::string_view kCheckpointsFileName = "gaxleague.chk";
inline constexpr std::string_view kCheckpointsHeader = "GAX-LEAGUE-CHECKPOINTS 1";

// Where a message for the sysop's log (bbs.log) goes.
using LogSink = std::function<void(const std::string&)>;

struct LeagueFiles {
  std::filesystem::path doorDirectory;
  std::filesystem::path scoreFile;  // whose lock the journal is written under
  std::filesystem::path journal() const { return doorDirectory / kJournalFileName; }
  std::filesystem::path store() const { return doorDirectory / kStoreFileName; }
  std::filesystem::path lockFile() const { return doorDirectory / kLockFileName; }
  std::filesystem::path peers() const { return doorDirectory / kPeersFileName; }
  std::filesystem::path checkpoints() const { return doorDirectory / kCheckpointsFileName; }
};

// The end of the journal; to be read under the score file's exclusive lock.
std::optional<JournalTail> readJournalTailOf(const LeagueFiles& files, std::string* whyNot);
// Appends `lines` (each without its end) to the journal, durably, in one write: after
// a line end for a cut-off last line, and after the header in a new journal.
bool appendJournalLines(const LeagueFiles& files, const JournalTail& tail,
                        const std::vector<std::string>& lines, std::string* whyNot);

// Everything the board knows that counts under its roster: the store and this board's
// journal, checked and merged (the journal under the score file's shared lock).
// Problems with the journal or the store go to `log`.
struct KnownEntries {
  std::optional<std::vector<EntryLine>> entries;  // in set order
  std::string error;
  bool storeBusy = false;  // asked not to wait, and an import held the store
};
// Whether a reader waits for an import that holds the store (a bounded time), or gives
// up at once: what a caller waits on must never be an import.
enum class StoreWait { Bounded, None };
KnownEntries readKnownEntries(const LeagueFiles& files, const LeagueBoard& board,
                              const LogSink& log, StoreWait wait = StoreWait::Bounded);

// The league table of the board, as the bulletins and --league-table show it: the
// league's name and its rows, from everything the board knows.
struct LeagueStanding {
  std::string league;
  std::vector<LeagueRow> rows;
};
struct LoadedStanding {
  std::optional<LeagueStanding> standing;
  std::string error;       // when the board keeps a league and its table cannot be read
  bool present = false;    // the door directory holds a league configuration
  bool storeBusy = false;  // with StoreWait::None: an import held the store
};
LoadedStanding loadLeagueStanding(const LeagueFiles& files, const LogSink& log,
                                  StoreWait wait = StoreWait::Bounded);

// What became of one packet file.
struct PacketVerdict {
  std::filesystem::path file;
  bool isPacket = false;
  std::string error;  // when it is not a packet
  MergeReport report;
  std::vector<std::string> checkpointsRefused;  // why, for each checkpoint refused
  std::string summaryRefused;  // why the packet's summary was not kept, when it was not
};
struct ImportResult {
  std::vector<PacketVerdict> packets;
  std::string error;  // the store could not be read, locked or written: nothing merged
  bool storeWritten = false;
};
// Merges the packets into the store, under the store's lock: what is new (and this
// board's journaled games the store does not hold yet) is appended as one batch. A
// file that is not a packet changes nothing; rejected entries and conflicts are told
// to `log` with their board and sequence number. The newest summary a peer's packets
// carry is kept for the next export to that peer.
ImportResult importPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const std::vector<std::filesystem::path>& packets, const LogSink& log);

// What an export is asked for: a peer to send what it lacks (by its last summary, in
// packets of version 2), or everyone (everything, in packets of version 1).
struct ExportRequest {
  std::filesystem::path file;
  std::string forPeer;   // empty: everything, for boards of any version
  std::int64_t now = 0;  // seconds since 1970, UTC: the summary's time
};
struct ExportResult {
  std::vector<std::filesystem::path> packets;  // every packet written, the first at `file`
  std::size_t entries = 0;
  bool peerSummaryKnown = false;
  std::string error;  // when not every packet could be written
};
// Writes the packets of an export, each as one step and none larger than
// kLargestPacketWritten: the first to `file`, the next ones beside it with -2, -3 ...
// after the stem of its name (node1.gxl, node1-2.gxl ...). There is always one, which
// for a peer carries this board's summary even when the peer lacks nothing.
ExportResult exportPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const ExportRequest& request, const LogSink& log);

// Signs a checkpoint of this board's own entries 1..N, N the highest sequence up to
// which it holds every one of them once, and keeps it, under the store's lock. The N,
// or nothing with why not.
std::optional<std::uint64_t> makeOwnCheckpoint(const LeagueFiles& files, const LeagueBoard& board,
                                               const LogSink& log, std::string* whyNot);

// The name of the `index`th packet (from 1) of an export to `file`.
std::filesystem::path packetPart(const std::filesystem::path& file, std::size_t index);

}  // namespace gax::league
