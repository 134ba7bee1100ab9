#pragma once

#include <cstdint>
#include <string>

#include "door/door_context.h"

namespace gax::frontend {

// With a limit of games a day (above 0): before each game the caller starts, the game
// is counted in the door directory's daily file, and a caller who has played the limit
// is shown `message` (UTF-8, as the settings file holds it) and goes back to the menu.
// A count that cannot be kept lets the caller play, with one bbs.log line.
void installDailyLimit(door::DoorContext& door, std::int64_t gamesPerDay,
                       const std::string& message);

}  // namespace gax::frontend
