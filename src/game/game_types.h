#pragma once

#include <array>
#include <cstdint>

#include "link/move.h"

namespace gax::game {

// 0 an empty square, 1 the caller ("O"), 2 the computer or the sysop ("X").
using Side = std::int16_t;
inline constexpr Side kEmpty = 0;
inline constexpr Side kCaller = 1;
inline constexpr Side kOpponent = 2;
constexpr Side otherSide(Side side) {
  return static_cast<Side>(3 - side);
}

inline constexpr int kBoardSize = 7;  // rows A to G, columns 1 to 7
inline constexpr int kSquareCount = kBoardSize * kBoardSize;

// 8 x 8 cells; rows and columns 1 to 7 are the board, row 0 and column 0 stay 0.
using Board = std::array<std::array<Side, kBoardSize + 1>, kBoardSize + 1>;
// Pieces of each side, indexed by side; [0] unused.
using PieceCounts = std::array<std::int16_t, 3>;

// The link carries a move as it is played.
using Move = link::Move;

// Caller: a caller on another node, in a linked game.
enum class OpponentKind : std::int16_t { Computer = 1, Sysop = 2, Caller = 3 };

inline constexpr int kCandidateCapacity = 400;

// The moves of the last search, entries 1 to count; entry 0 unused.
struct CandidateList {
  std::array<std::int16_t, kCandidateCapacity + 1> fromRow{};
  std::array<std::int16_t, kCandidateCapacity + 1> fromColumn{};
  std::array<std::int16_t, kCandidateCapacity + 1> toRow{};
  std::array<std::int16_t, kCandidateCapacity + 1> toColumn{};
  std::array<std::int16_t, kCandidateCapacity + 1> score{};
  std::int16_t count = 0;
};

// A counting loop: start, start + step, ... as long as the value has not passed end.
struct CountingLoop {
  std::int16_t start = 1;
  std::int16_t end = 1;
  std::int16_t step = 1;
};

// The order in which a search visits squares and offsets.
struct ScanOrder {
  CountingLoop rows;
  CountingLoop columns;
  CountingLoop columnOffsets;
  CountingLoop rowOffsets;
};

inline constexpr int kHintLimit = 10;

// The variables of one game.
struct GameState {
  Board board{};
  PieceCounts counts{};
  Move currentMove;
  Move hintMove;
  std::int16_t sideOneMoves = 0;
  std::int16_t sideTwoMoves = 0;
  std::int16_t computerMoveCount = 0;
  std::int16_t openingLine = 1;
  std::int16_t hintsUsed = 0;
  CandidateList candidates;
  ScanOrder scanOrder;
};

// Row letters "A" to "G" and column digits "1" to "7".
constexpr char rowLetter(int row) {
  return static_cast<char>(row + 64);
}
constexpr char columnDigit(int column) {
  return static_cast<char>(column + 48);
}

}  // namespace gax::game
