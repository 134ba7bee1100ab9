#pragma once

#include <optional>
#include <string>
#include <vector>

#include "league/league_board.h"
#include "league/league_files.h"
#include "league/league_table.h"

// The board's league table, counted from the tallies kept in gaxleague.tab and what the
// store and the journal gained since, when those still hold, and in full otherwise: the
// same table either way, byte for byte. Read under the store's shared lock; the tallies
// are written again (as one step) when they moved on, unless the directory may not be
// written, which changes nothing but the time the next table takes.
namespace gax::league {

struct CountedTable {
  std::optional<std::vector<LeagueRow>> rows;  // in the table's order
  std::string error;
  bool storeBusy = false;  // with StoreWait::None: an import held the store
  bool counted = false;    // counted in full, not from the tallies
};
CountedTable countLeagueTable(const LeagueFiles& files, const LeagueBoard& board,
                              const LogSink& log, StoreWait wait = StoreWait::Bounded);

}  // namespace gax::league
