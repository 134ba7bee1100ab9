#pragma once

#include <cstdint>
#include <optional>

#include "door/door_context.h"
#include "game/game_types.h"
#include "platform/random_source.h"

namespace gax::game {

ScanOrder fixedScanOrder();
// Lists, scores and sorts the moves of `side`; leaves the best in currentMove. Each
// move along a row or a column is dropped at random, half the time.
std::int16_t findMoves(GameState& state, Side side, const ScanOrder& order,
                       platform::RandomSource& random);
// The same without the drop: every move of `side`, so 0 means it cannot move.
std::int16_t findEveryMove(GameState& state, Side side, const ScanOrder& order);
// findMoves, and findEveryMove when the drop has left nothing: 0 only when `side`
// really cannot move.
std::int16_t findMovesOfSideThatCanMove(GameState& state, Side side, const ScanOrder& order,
                                        platform::RandomSource& random);
// The computer's move of one turn, in currentMove; false when it finds none.
bool chooseComputerMove(door::DoorContext& door, GameState& state);

// The parts of the computer's turn, each testable without a door.

inline constexpr int kOrderTableRows = 4;
// The row (1 to 4) of an order table that the draw `u` in [0, 1) selects.
int orderTableRow(double u);
// One row of the offsets table and one of the squares table, each by its own draw,
// offsets first.
ScanOrder drawScanOrder(platform::RandomSource& random);

inline constexpr int kOpeningLines = 3;
inline constexpr int kBookMoves = 2;
// Move `moveNumber` (1 or 2) of opening line `line` (1 to 3); none outside the book.
std::optional<Move> bookMove(int line, int moveNumber);
// The book move of this turn (computerMoveCount already counts it), when the board
// still allows it: its from-square holds side 2 and its to-square is empty.
std::optional<Move> playableBookMove(const GameState& state);
// The computer's own search in a freshly drawn order; false when it finds no move.
bool searchComputerMove(GameState& state, platform::RandomSource& random);

}  // namespace gax::game
