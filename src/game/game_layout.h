#pragma once

#include <array>
#include <string_view>

#include "door/screen_strings.h"
#include "game/game_types.h"

namespace gax::game {

// Where everything of the game screen stands. The frame is drawn line by line from the
// screen's first row; everything after it is placed with the cursor.
struct GameLayout {
  // The frame: a blank row, the top rule, the seven board rows, the bottom rule.
  static constexpr int kTopRuleRow = door::kScreenStart.row + 1;
  static constexpr int kRowLabelColumn = 1;
  // Each square is its glyph and " : "; the first follows the row letter's " : ".
  static constexpr int kSquareWidth = 4;

  // The caller's score line, with the opponent's right below it.
  static constexpr door::ScreenPosition kScoreLines{13, 1};
  static constexpr door::ScreenPosition kCallerFromPrompt{16, 1};
  static constexpr door::ScreenPosition kCallerToPrompt{17, 1};
  // "You Can't Move." stands where the caller's prompt would.
  static constexpr door::ScreenPosition kCantMoveNotice = kCallerFromPrompt;
  static constexpr door::ScreenPosition kSysopFromPrompt{18, 1};
  static constexpr door::ScreenPosition kSysopToPrompt{19, 1};
  static constexpr door::ScreenPosition kHintLine{20, 1};
  // The computer's "Thinking..." and its move, and the result of the game.
  static constexpr door::ScreenPosition kMessageLine{21, 1};

  // The cell of a board square (rows 1 to 7 are A to G).
  static constexpr door::ScreenPosition square(int boardRow, int boardColumn) {
    return {kTopRuleRow + boardRow, kRowLabelColumn + kSquareWidth * boardColumn};
  }
};

// What every kind of game writes alike: against the computer, the sysop or a caller.
inline constexpr door::CursorSequence kCantMoveRow = door::cursorTo(GameLayout::kCantMoveNotice);
// Blanks to the prompt's width, so that nothing of a prompt is left beside it.
inline constexpr std::string_view kCantMove = "You Can't Move.                       ";
inline constexpr door::CursorSequence kMessageRow = door::cursorTo(GameLayout::kMessageLine);
inline constexpr std::string_view kCallerWon = "Great Game! You Won! ...";

struct StartingPiece {
  int row;
  int column;
  Side side;
};
// The pieces on the board at the start, in the order they are drawn.
inline constexpr std::array<StartingPiece, 4> kStartingPieces{{
    {1, 1, kCaller},                    // A1
    {kBoardSize, kBoardSize, kCaller},  // G7
    {1, kBoardSize, kOpponent},         // A7
    {kBoardSize, 1, kOpponent},         // G1
}};

}  // namespace gax::game
