/*
 * Turns a drawn position into a game state, counting each side's pieces on the way; the drawing is
 * indexed from 0 and the board from 1, so rows[0][0] becomes board[1][1].
 */
#include "game/board_diagram_support.h"

namespace gax::testing {

game::GameState stateFrom(const Diagram& rows) {
  game::GameState state;
  for (int row = 1; row <= game::kBoardSize; ++row) {
    for (int column = 1; column <= game::kBoardSize; ++column) {
      const char square = rows[row - 1][column - 1];
      const game::Side side = square == 'O'   ? game::kCaller
                              : square == 'X' ? game::kOpponent
                                              : game::kEmpty;
      state.board[row][column] = side;
      if (side != game::kEmpty) ++state.counts[side];
    }
  }
  return state;
}

}  // namespace gax::testing
