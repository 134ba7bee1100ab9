#pragma once

#include <filesystem>
#include <string>

#include "door/door_context.h"
#include "game/turn_loop.h"
#include "league/league_board.h"

namespace gax::frontend {

// Records the session caller's game in the score file and in the league journal, all
// under the one exclusive lock of the score file, by the journal's crash rule: first
// the score records of the journal's last games that a crash lost, then this game's
// journal line with its score record as the game leaves it, flushed to the disk, then
// the score record itself. False when the score record could not be written, with
// `whyNot`; what goes wrong with the journal alone is told in bbs.log and costs the
// score record nothing.
bool recordInLeague(door::DoorContext& door, const std::filesystem::path& scoreFile,
                    const game::GameResult& game, const league::LeagueBoard& board,
                    std::string* whyNot);

}  // namespace gax::frontend
