#pragma once

#include "game/game_types.h"

namespace gax::game {

enum class MoveKind { Copy, Jump };

// What applyMove tells the game screen, at the moment of each step.
class MoveNotices {
 public:
  virtual ~MoveNotices() = default;
  virtual void showEmptied(int row, int column) = 0;
  virtual void showArrival(int row, int column, Side side, MoveKind kind) = 0;
  virtual void showConversion(int row, int column, Side side) = 0;
  virtual void showMoveEnd(int row, int column, Side side, MoveKind kind) = 0;
};

inline constexpr float kLongestMove = 2.9F;

// Rows and columns 1 to kBoardSize form the board; row 0 and column 0 lie outside it.
constexpr bool onBoard(int row, int column) {
  return row >= 1 && row <= kBoardSize && column >= 1 && column <= kBoardSize;
}

void setUpBoard(GameState& state);
// The Euclidean length, in single precision.
float moveLength(const Move& move);
// Copy when the whole part of the length is 1, jump otherwise.
MoveKind moveKindOf(const Move& move);
// Makes a legal move for `mover`; checks nothing.
void applyMove(GameState& state, const Move& move, Side mover, MoveNotices& notices);
// Turns the victim's pieces around the target into the mover's, in the fixed order.
void convertNeighbours(GameState& state, int row, int column, Side mover, MoveNotices& notices);
bool countsEndGame(const PieceCounts& counts);

}  // namespace gax::game
