#pragma once

#include <string>

#include "frontend/bulletin_data.h"
#include "frontend/bulletin_output.h"

namespace gax::frontend {

// The version of the JSON bulletin's layout, its "format" member: raised whenever a
// member changes meaning or goes, so that a board's web page can tell. A member added
// beside the others (a league table, say) keeps the version.
inline constexpr int kJsonBulletinFormat = 1;

// Every record, in file order, with its place in the ranking of the text forms:
//   {"format": 1, "title": "...", "records": [{"record": 1, "rank": 2, "name": "...",
//    "userNumber": 5, "highScore": 30, "games": 2}, ...]}
// Names and the title are UTF-8 (from code page 437), names without the blanks that pad
// them, control bytes shown as '?'; the whole is ended by a line end. On a board that
// keeps a league, a last member holds its table, rows in the league's order:
//   "league": {"name": "...", "rows": [{"rank": 1, "board": "HUB", "caller": "...",
//              "games": 3, "wins": 2, "bestCount": 30}, ...]}
std::string renderJsonBulletin(const BulletinData& data);
// The same, handed to `sink` a block at a time as it is made. False when the sink
// refused a block.
bool writeJsonBulletin(const BulletinData& data, const BulletinSink& sink);

}  // namespace gax::frontend
