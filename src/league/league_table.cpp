/*
 * Counts entries into one row for each caller of a home board, ranks the rows and prints them.
 * leagueTable first finds the sequence numbers in conflict, then gathers the other entries in a
 * map, and hands the rows to rankLeagueRows. formatLeagueTable numbers the rows in the order it
 * gets them, so they must be ranked beforehand.
 */
#include "league/league_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "league/league_merge.h"
#include "platform/text/printable_text.h"

namespace gax::league {

namespace {

constexpr int kBoardColumn = 16;
constexpr int kNameColumn = 16;

using Slot = std::pair<std::string, std::uint64_t>;

std::set<Slot> conflictingSlots(const std::vector<EntryLine>& entries) {
  std::set<Slot> slots;
  for (const Conflict& conflict : conflictsIn(entries))
    slots.emplace(conflict.board, conflict.sequence);
  return slots;
}

bool ranksBefore(const LeagueRow& a, const LeagueRow& b) {
  // Wins and best count are negated so that the larger sorts first: 5 wins against 3 compares -5
  // with -3. Board and name come last and differ between the rows leagueTable makes, so no two of
  // those tie and the unstable sort still gives one order.
  return std::make_tuple(-static_cast<std::int64_t>(a.wins), -a.bestCount, a.games,
                         std::cref(a.board), std::cref(a.callerName)) <
         std::make_tuple(-static_cast<std::int64_t>(b.wins), -b.bestCount, b.games,
                         std::cref(b.board), std::cref(b.callerName));
}

}  // namespace

std::vector<LeagueRow> leagueTable(const std::vector<EntryLine>& entries) {
  const std::set<Slot> conflicts = conflictingSlots(entries);
  std::map<std::pair<std::string, std::string>, LeagueRow> rows;
  for (const EntryLine& line : entries) {
    const LeagueEntry& entry = line.entry;
    // Each entry of a conflicting sequence is passed over, the first as well as the second, so the
    // order they came in cannot change the table.
    if (!conflicts.empty() && conflicts.count(Slot(entry.board, entry.sequence)) != 0) continue;
    // A caller who came from another board is that board's caller.
    const std::string& home = entry.homeBoard.empty() ? entry.board : entry.homeBoard;
    LeagueRow& row = rows[{home, entry.callerName}];
    row.board = home;
    row.callerName = entry.callerName;
    ++row.games;
    if (entry.outcome == Outcome::Win) ++row.wins;
    row.bestCount = std::max(row.bestCount, entry.callerCount);
  }
  std::vector<LeagueRow> table;
  table.reserve(rows.size());
  // The map keeps its own copy of board and name in the key, so moving the row out does not
  // disturb it.
  for (auto& [key, row] : rows) table.push_back(std::move(row));
  rankLeagueRows(table);
  return table;
}

void rankLeagueRows(std::vector<LeagueRow>& rows) {
  std::sort(rows.begin(), rows.end(), ranksBefore);
}

std::string formatLeagueTable(const std::string& league, const std::vector<LeagueRow>& rows) {
  std::string text = "League " + league + "\n";
  char line[160];
  // The column widths are minimums: a longer board tag or name is printed in full and pushes the
  // rest of its line to the right.
  std::snprintf(line, sizeof line, "%4s  %-*s %-*s %7s %7s %5s\n", "Rank", kBoardColumn, "Board",
                kNameColumn, "Caller", "Games", "Wins", "Best");
  text += line;
  int rank = 0;
  for (const LeagueRow& row : rows) {
    std::snprintf(line, sizeof line, "%4d  %-*s %-*s %7llu %7llu %5d\n", ++rank, kBoardColumn,
                  row.board.c_str(), kNameColumn,
                  platform::text::printableText(row.callerName).c_str(),
                  static_cast<unsigned long long>(row.games),
                  static_cast<unsigned long long>(row.wins), row.bestCount);
    text += line;
  }
  return text;
}

}  // namespace gax::league
