#pragma once

#include <array>
#include <string_view>

#include "game/game_types.h"

namespace gax::testing {

// A position drawn as seven rows, A first, each seven squares from column 1:
// 'O' side 1, 'X' side 2, '.' empty.
using Diagram = std::array<std::string_view, game::kBoardSize>;

// The position with the counts of the drawing.
game::GameState stateFrom(const Diagram& rows);

}  // namespace gax::testing
