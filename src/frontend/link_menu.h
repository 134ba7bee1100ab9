#pragma once

#include <string_view>

#include "door/door_context.h"
#include "link/lobby.h"

namespace gax::frontend {

// The menu line of the game against another caller (shown only with -LINK).
inline constexpr std::string_view kLinkMenuLine = "P. Play GAX Against Another Caller";
inline constexpr char kLinkMenuKey = 'P';

// The menu choice: the callers at the menu on other nodes, one of them challenged, and
// the game if they accept. Comes back for the menu to be drawn again.
void challengeCaller(door::DoorContext& door, link::Lobby& lobby);

// A challenge that came while the menu waited: a notice line under the prompt, the
// caller's yes or no (no when they let the bound pass), and the game on a yes. True
// when a game was played (the whole menu is drawn again); false when only the prompt
// is to be written again.
bool answerChallenge(door::DoorContext& door, link::Lobby& lobby);

}  // namespace gax::frontend
