/*
 * Changes the board and the piece counts together, so that the counts keep matching the squares,
 * and reports each step of a move through the notices for display. A move is classed by its
 * length, placed, and then turns the enemy pieces around its target. Nothing here tests legality
 * while applying a move, so callers must do that first.
 */
#include "game/rules.h"

#include <cmath>

namespace gax::game {

namespace {

constexpr std::int16_t kStartingPieces = 2;
constexpr int kCopyLength = 1;  // the whole part of the length of every copy

}  // namespace

void setUpBoard(GameState& state) {
  state.board = Board{};
  // Each side holds two opposite corners.
  state.board[1][1] = kCaller;
  state.board[kBoardSize][kBoardSize] = kCaller;
  state.board[1][kBoardSize] = kOpponent;
  state.board[kBoardSize][1] = kOpponent;
  state.counts = PieceCounts{0, kStartingPieces, kStartingPieces};
}

// Straight-line distance: one square diagonally is about 1.41, two squares diagonally about 2.83.
float moveLength(const Move& move) {
  const int rowDistance = move.toRow - move.fromRow;
  const int columnDistance = move.toColumn - move.fromColumn;
  return std::sqrt(static_cast<float>(rowDistance * rowDistance + columnDistance * columnDistance));
}

// Rounding down makes 1 and 1.41 both a copy, while 2, 2.24 and 2.83 are jumps.
MoveKind moveKindOf(const Move& move) {
  return std::floor(moveLength(move)) == kCopyLength ? MoveKind::Copy : MoveKind::Jump;
}

void applyMove(GameState& state, const Move& move, Side mover, MoveNotices& notices) {
  const MoveKind kind = moveKindOf(move);
  if (kind == MoveKind::Copy) {
    // The original piece stays where it is, so the mover gains one.
    ++state.counts[mover];
  } else {
    // The piece leaves its square; the counts do not change.
    state.board[move.fromRow][move.fromColumn] = kEmpty;
    notices.showEmptied(move.fromRow, move.fromColumn);
  }
  state.board[move.toRow][move.toColumn] = mover;
  notices.showArrival(move.toRow, move.toColumn, mover, kind);
  // Runs after the arrival is shown, so the new piece appears before its neighbours turn.
  convertNeighbours(state, move.toRow, move.toColumn, mover, notices);
  notices.showMoveEnd(move.toRow, move.toColumn, mover, kind);
}

void convertNeighbours(GameState& state, int row, int column, Side mover, MoveNotices& notices) {
  const Side victim = otherSide(mover);
  // Columns outside, rows inside: the game screen shows the conversions in this order.
  for (int columnOffset = -1; columnOffset <= 1; ++columnOffset) {
    for (int rowOffset = -1; rowOffset <= 1; ++rowOffset) {
      const int neighbourRow = row + rowOffset;
      const int neighbourColumn = column + columnOffset;
      if (!onBoard(neighbourRow, neighbourColumn)) continue;
      // A reference, so the assignment below changes the board itself. The centre square already
      // holds the mover and is passed over.
      Side& cell = state.board[neighbourRow][neighbourColumn];
      if (cell != victim) continue;
      cell = mover;
      notices.showConversion(neighbourRow, neighbourColumn, mover);
      ++state.counts[mover];
      --state.counts[victim];
    }
  }
}

// Over when a side has no pieces or all 49 squares are taken; a position where nobody can move is
// not detected here.
bool countsEndGame(const PieceCounts& counts) {
  return counts[kCaller] == 0 || counts[kOpponent] == 0 ||
         counts[kCaller] + counts[kOpponent] == kSquareCount;
}

}  // namespace gax::game
