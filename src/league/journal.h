#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_packet.h"
#include "league/league_text.h"

// The league journal (gaxleague.jnl): this board's own games, appended and never
// rewritten, one line each, written under the score file's lock:
//
//   GAX-LEAGUE-JOURNAL 1
//   game SEQUENCE RECORD STATE ENTRY    a game, on the disk before its score record
//
// RECORD is the number of the score record the game writes and STATE that record's
// bytes (in hex) as they are with the game. The crash rule: the journal line is on the
// disk before the score record is written, and the score record need not be: the next
// recording compares each game of the journal's end with its record, and a record
// still as it was before its game (or not there yet, for a new caller) is written as
// the journal says. Before every game whose sequence number is a multiple of
// kGamesBetweenScoreFlushes is journaled the score file is flushed, so that only the
// games since then can have lost their records, and they are within the end of the
// journal that a recording reads. A line cut off by a crash was never whole, so never
// exported: it is ended with a line end, ignored and reported, and its sequence number
// is not used again.
//
// Journals written before this form hold instead, for each game,
//   played SEQUENCE USER number|name ENTRY     the game, before its score record
//   done SEQUENCE                              its score record has been written
// and a "played" line with nothing after it is recorded by the caller's key (USER: by
// user number, or by name) before the next game.
namespace gax::league {

inline constexpr std::string_view kJournalFileName = "gaxleague.jnl";
inline constexpr std::string_view kJournalHeader = "GAX-LEAGUE-JOURNAL 1";
// The games between two flushes of the score file, at most: the score records of these
// alone can be lost in a crash of the machine.
inline constexpr std::uint64_t kGamesBetweenScoreFlushes = 8;
// Enough of the end of the journal to hold that many lines and more.
inline constexpr std::size_t kJournalTailBytes = 2 * kGamesBetweenScoreFlushes * kLongestLine;

// A game as the journal keeps it, with whose score record it goes to.
struct PlayedGame {
  std::int16_t userNumber = 0;
  bool knownByName = false;
  EntryLine entry;
};

std::string formatPlayedLine(const PlayedGame& game);
std::optional<PlayedGame> parsePlayedLine(std::string_view line);
std::string formatDoneLine(std::uint64_t sequence);

// A game as the journal keeps it: the score record it writes, as it is after the game.
struct JournaledGame {
  std::int16_t recordNumber = 0;
  std::string record;  // the record's bytes
  EntryLine entry;
};
std::string formatGameLine(const JournaledGame& game);
std::optional<JournaledGame> parseGameLine(std::string_view line);

// What the next recording needs to know, from the end of the journal alone.
struct JournalTail {
  std::uint64_t lastSequence = 0;     // the highest number used, 0 for none
  std::optional<PlayedGame> pending;  // an older journal's game, its record maybe not written
  // The games whose score records may not be on the disk (those since the score file's
  // last flush), in journal order.
  std::vector<JournaledGame> games;
  std::string tornLine;  // the text after the last line end, when there is any
  bool empty = true;     // no byte in the journal at all
};
// `tail` is the journal's last bytes; `wholeFile` says whether it starts at its start.
JournalTail readJournalTail(std::string_view tail, bool wholeFile);

// The whole journal: its entries, and the lines that could not be read.
struct JournalContent {
  std::vector<EntryLine> entries;
  std::vector<std::size_t> unreadableLines;
  bool tornLastLine = false;
};
// `text` may instead be the journal after its first `linesBefore` lines, which numbers
// the lines that cannot be read as in the whole journal.
JournalContent readJournalText(std::string_view text, std::size_t linesBefore = 0);

}  // namespace gax::league
