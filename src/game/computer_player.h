#pragma once

#include <cstdint>

#include "door/door_context.h"
#include "game/game_types.h"
#include "platform/random_source.h"

namespace gax::game {

ScanOrder fixedScanOrder();
// Lists, scores and sorts the moves of `side`; leaves the best in currentMove.
std::int16_t findMoves(GameState& state, Side side, const ScanOrder& order,
                       platform::RandomSource& random);
// The computer's move of one turn, in currentMove; false when it finds none.
bool chooseComputerMove(door::DoorContext& door, GameState& state);

}  // namespace gax::game
