#pragma once

#include "door/door_context.h"
#include "game/turn_loop.h"

namespace gax::frontend {

// Records the game that has just ended for the session's caller (and in the league
// journal, when the board keeps a league), then asks for any key. A game that cannot
// be recorded is told to the sysop in one bbs.log line.
void recordResult(door::DoorContext& door, const game::GameResult& game);

}  // namespace gax::frontend
