#pragma once

#include "door/screen_strings.h"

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

}  // namespace gax::game
