#pragma once

#include <filesystem>
#include <string>

#include "door/door_context.h"
#include "game/turn_loop.h"
#include "league/league_board.h"

namespace gax::frontend {

// Records the session caller's game in the score file and in the league journal, all
// under the one exclusive lock of the score file, by the journal's crash rule: first a
// game the journal holds but the score file may not (a crash came between them), then
// this game's journal line, flushed, then its score record, flushed, then the line
// that says it is recorded. False when the score record could not be written, with
// `whyNot`; what goes wrong with the journal alone is told in bbs.log and costs the
// score record nothing.
bool recordInLeague(door::DoorContext& door, const std::filesystem::path& scoreFile,
                    const game::GameResult& game, const league::LeagueBoard& board,
                    std::string* whyNot);

}  // namespace gax::frontend
