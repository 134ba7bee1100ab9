#pragma once

#include <array>
#include <string>
#include <string_view>

#include "door/door_context.h"

namespace gax::link {
class Lobby;
}

namespace gax::frontend {

inline constexpr std::string_view kMenuTitle = "GAX! ver 1.31";
inline constexpr std::array<std::string_view, 4> kCreditLines{
    "A strategy game for two on a 7 x 7 board.",
    "Copy a piece to a touching square, or jump it two squares away;",
    "every opposing piece next to where it lands changes sides.",
    "Play the computer or page the SysOp. The side with more pieces wins.",
};
inline constexpr std::string_view kInstructionsFile = "GAX.INS";

// "Select [N mins]: ", N without its sign position.
std::string menuPrompt(std::int16_t minutesRemaining);

// The program's main loop: the title and menu, one key, its screen or game, and back to
// the top. Leaves only by ending the program. With a lobby (-LINK), callers on other
// nodes can be challenged from the menu, and challenge this one while it waits.
[[noreturn]] void runMainMenu(door::DoorContext& door, link::Lobby* lobby = nullptr);

}  // namespace gax::frontend
