#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_files.h"
#include "scores/score_record.h"

namespace gax::frontend {

// What a bulletin shows, whatever its format: the title, the score file's records and,
// on a board that keeps a league, the league's table. Text is held as the door's
// screens hold it, in code page 437; each format converts it.
struct BulletinData {
  std::string title;                         // printable: control bytes already shown as '?'
  std::vector<scores::ScoreRecord> records;  // in file order
  std::optional<league::LeagueStanding> league = std::nullopt;  // rows in the league's order
};

// The indexes into `records` from the best caller to the last: the higher high score
// first; on equal high scores the one who needed fewer games (the same best with fewer
// tries is the better play); then the earlier record.
std::vector<std::size_t> rankedRecordIndexes(const std::vector<scores::ScoreRecord>& records);
// The first `count` of them (all, when there are fewer), in the same order.
std::vector<std::size_t> bestRecordIndexes(const std::vector<scores::ScoreRecord>& records,
                                           std::size_t count);

// The title a sysop gives on the command line, in code page 437. A Linux shell gives it
// in UTF-8: when it is valid UTF-8 each character becomes its code page 437 byte, or '?'
// where code page 437 has none; otherwise its bytes are taken as code page 437 already.
// Control bytes are shown as '?', as in every name the door shows.
std::string bulletinTitleFromArgument(std::string_view argument);

// The title of the league table's text forms when the sysop gives none.
std::string leagueBulletinTitle(const league::LeagueStanding& standing);

}  // namespace gax::frontend
