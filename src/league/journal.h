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
//   played SEQUENCE USER number|name ENTRY     a game, flushed before its score record
//   done SEQUENCE                              its score record has been written
//
// The crash rule: the journal line is on the disk before the score record is written,
// and "done" follows the record. A game whose "played" line has no "done" after it
// was journaled but maybe not recorded; the next recording writes its score record
// first (USER says whose record: by user number, or by name), then its own game. A
// line cut off by a crash was never whole, so never exported: it is ended with a line
// end, ignored and reported, and its sequence number is not used again.
namespace gax::league {

inline constexpr std::string_view kJournalFileName = "gaxleague.jnl";
inline constexpr std::string_view kJournalHeader = "GAX-LEAGUE-JOURNAL 1";
// Enough of the end of the journal to hold its last whole lines.
inline constexpr std::size_t kJournalTailBytes = 4 * kLongestLine;

// A game as the journal keeps it, with whose score record it goes to.
struct PlayedGame {
  std::int16_t userNumber = 0;
  bool knownByName = false;
  EntryLine entry;
};

std::string formatPlayedLine(const PlayedGame& game);
std::optional<PlayedGame> parsePlayedLine(std::string_view line);
std::string formatDoneLine(std::uint64_t sequence);

// What the next recording needs to know, from the end of the journal alone.
struct JournalTail {
  std::uint64_t lastSequence = 0;     // the highest number used, 0 for none
  std::optional<PlayedGame> pending;  // journaled, its score record maybe not written
  std::string tornLine;               // the text after the last line end, when there is any
  bool empty = true;                  // no byte in the journal at all
};
// `tail` is the journal's last bytes; `wholeFile` says whether it starts at its start.
JournalTail readJournalTail(std::string_view tail, bool wholeFile);

// The whole journal: its entries, and the lines that could not be read.
struct JournalContent {
  std::vector<EntryLine> entries;
  std::vector<std::size_t> unreadableLines;
  bool tornLastLine = false;
};
JournalContent readJournalText(std::string_view text);

}  // namespace gax::league
