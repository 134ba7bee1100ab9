#pragma once

#include <cstdint>
#include <string_view>

#include "door/door_context.h"
#include "game/game_types.h"

namespace gax::game {

inline constexpr std::string_view kPickFrom = "FROM";
inline constexpr std::string_view kPickTo = " TO ";

struct PickResult {
  // Interrupted: the game's other party (the link to another node) has news.
  enum class Kind { Square, Restart, Quit, Interrupted };
  Kind kind = Kind::Square;
  std::int16_t row = -1;
  std::int16_t column = -1;
};

// The caller's pick of one square; the idle wait's end ends the program. In a game with
// a party (door.modes.gameNews()), its news ends the pick too.
PickResult pickSquare(door::DoorContext& door, GameState& state, std::string_view pickWord,
                      Side required);
// The sysop's pick, at the local keyboard alone: the caller's keys are dropped meanwhile.
PickResult pickSysopSquare(door::DoorContext& door, GameState& state, std::string_view pickWord,
                           Side required);

}  // namespace gax::game
