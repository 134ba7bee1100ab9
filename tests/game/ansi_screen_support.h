#pragma once

#include <array>
#include <string>
#include <string_view>

#include "game/game_types.h"

namespace gax::testing {

// What an ANSI.SYS console shows of the bytes it is given: cursor positions, a clear
// that homes the cursor, CR, LF and BS; colours are dropped. Enough to read the board,
// the score lines and the prompts back from what the program sent.
class AnsiScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  AnsiScreen();
  void feed(std::string_view bytes);

  char at(int row, int column) const;
  // The whole row, blanks included.
  std::string rowText(int row) const;
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }

  // The side whose glyph stands on the board square, read from its screen position.
  game::Side pieceAt(int boardRow, int boardColumn) const;
  int piecesOf(game::Side side) const;

 private:
  void put(char c);
  void escape(char final, std::string_view parameters);

  std::array<std::string, kRows + 1> cells_;  // [0] unused
  int row_ = 1;
  int column_ = 1;
  std::string pending_;  // an escape sequence not yet complete
};

}  // namespace gax::testing
