#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "league/league_entry.h"

namespace gax::league {

// One caller of one board in the league table.
struct LeagueRow {
  std::string board;
  std::string callerName;  // as that board stores it: code page 437 bytes
  std::uint64_t games = 0;
  std::uint64_t wins = 0;
  int bestCount = 0;  // the most pieces the caller ended a game with
  friend bool operator==(const LeagueRow&, const LeagueRow&) = default;
};

// The table of a set of entries (each once, as the store holds them): every entry
// counts except those of a sequence number their board signed twice. Sorted by wins,
// then best count (both most first), then fewest games, then board tag and name, so
// that every board lists the same table in the same order.
std::vector<LeagueRow> leagueTable(const std::vector<EntryLine>& entries);
// Rows in the table's order.
void rankLeagueRows(std::vector<LeagueRow>& rows);

// The table as plain lines for the sysop: rank, board, caller, games, wins, best. Names
// keep their code page 437 bytes; control bytes are shown as '?'.
std::string formatLeagueTable(const std::string& league, const std::vector<LeagueRow>& rows);

}  // namespace gax::league
