#pragma once

#include <cstddef>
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
#include "league/league_table.h"

// The league's files in the door directory, and what is done with them under their
// locks: the journal beside the score file (under its lock), the store and the packets
// under the store's own lock file, so that two imports at once do not lose each
// other's entries.
namespace gax::league {

inline constexpr std::string_view kStoreFileName = "gaxleague.dat";
inline constexpr std::string_view kLockFileName = "gaxleague.lck";

// Where a message for the sysop's log (bbs.log) goes.
using LogSink = std::function<void(const std::string&)>;

struct LeagueFiles {
  std::filesystem::path doorDirectory;
  std::filesystem::path scoreFile;  // whose lock the journal is written under
  std::filesystem::path journal() const { return doorDirectory / kJournalFileName; }
  std::filesystem::path store() const { return doorDirectory / kStoreFileName; }
  std::filesystem::path lockFile() const { return doorDirectory / kLockFileName; }
};

// The end of the journal; to be read under the score file's exclusive lock.
std::optional<JournalTail> readJournalTailOf(const LeagueFiles& files, std::string* whyNot);
// Appends `lines` (each without its end) to the journal, durably, in one write: after
// a line end for a cut-off last line, and after the header in a new journal.
bool appendJournalLines(const LeagueFiles& files, const JournalTail& tail,
                        const std::vector<std::string>& lines, std::string* whyNot);

// Everything the board knows: the store and this board's journal, checked and merged
// (the journal under the score file's shared lock). Problems with the journal or the
// store go to `log`.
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
};
struct ImportResult {
  std::vector<PacketVerdict> packets;
  std::string error;  // the store could not be read, locked or written: nothing merged
  bool storeWritten = false;
};
// Merges the packets into the store, which is written again as one step, under the
// store's lock. A file that is not a packet changes nothing; rejected entries and
// conflicts are told to `log` with their board and sequence number.
ImportResult importPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const std::vector<std::filesystem::path>& packets, const LogSink& log);

// Writes a packet of everything the board knows to `packet`, as one step. The number
// of entries, or nothing with `whyNot`.
std::optional<std::size_t> exportPacket(const LeagueFiles& files, const LeagueBoard& board,
                                        const std::filesystem::path& packet, const LogSink& log,
                                        std::string* whyNot);

}  // namespace gax::league
