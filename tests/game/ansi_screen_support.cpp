/*
 * Turns the bytes a program sends to a console back into rows of characters, so that tests can ask
 * what stands at a position. A byte fed in lands in a cell, moves the cursor, joins a pending
 * escape sequence or is dropped. The pending text outlives a call, so a sequence may be split
 * between two feeds. Board squares are read from the same cells by their screen position.
 */
#include "game/ansi_screen_support.h"

#include <algorithm>
#include <vector>

namespace gax::testing {

namespace {

constexpr char kEsc = '\x1b';
constexpr int kBoardTopRow = 3;
constexpr int kCellWidth = 4;

// The list starts with one 0, so a first number exists even for empty parameters: "4;13" gives 4
// and 13, ";5" gives 0 and 5.
std::vector<int> numbersOf(std::string_view parameters) {
  std::vector<int> numbers{0};
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

AnsiScreen::AnsiScreen() {
  for (std::string& row : cells_) row.assign(kColumns + 1, ' ');
}

void AnsiScreen::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (!pending_.empty()) {
      pending_ += c;
      if (pending_.size() == 2 && c != '[') {
        pending_.clear();  // not a control sequence: dropped
      } else if (pending_.size() > 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        escape(c, std::string_view(pending_).substr(2, pending_.size() - 3));
        pending_.clear();
      }
      continue;
    }
    switch (c) {
      case kEsc:
        pending_ = c;
        break;
      case '\r':
        column_ = 1;
        break;
      case '\n':
        row_ = std::min(row_ + 1, kRows);
        break;
      case '\b':
        column_ = std::max(column_ - 1, 1);
        break;
      case '\a':
      case '\f':
        break;
      default:
        put(c);
    }
  }
}

void AnsiScreen::put(char c) {
  // The wrap waits for the next character: one written in column 80 leaves the cursor at 81, so a
  // CR still returns to the same row.
  if (column_ > kColumns) {
    column_ = 1;
    row_ = std::min(row_ + 1, kRows);
  }
  cells_[row_][column_] = c;
  ++column_;
}

void AnsiScreen::escape(char final, std::string_view parameters) {
  const std::vector<int> numbers = numbersOf(parameters);
  if (final == 'H') {
    row_ = std::clamp(numbers[0] == 0 ? 1 : numbers[0], 1, kRows);
    const int column = numbers.size() > 1 ? numbers[1] : 1;
    column_ = std::clamp(column == 0 ? 1 : column, 1, kColumns);
  } else if (final == 'J' && numbers[0] == 2) {
    for (std::string& row : cells_) row.assign(kColumns + 1, ' ');
    row_ = 1;  // as ANSI.SYS does, the clear homes the cursor
    column_ = 1;
  }
}

char AnsiScreen::at(int row, int column) const {
  return cells_[row][column];
}

std::string AnsiScreen::rowText(int row) const {
  return cells_[row].substr(1);
}

game::Side AnsiScreen::pieceAt(int boardRow, int boardColumn) const {
  // Square A1 is read at row 4, column 5, and G7 at row 10, column 29.
  switch (at(boardRow + kBoardTopRow, kCellWidth * boardColumn + 1)) {
    case 'O':
      return game::kCaller;
    case 'X':
      return game::kOpponent;
    default:
      return game::kEmpty;
  }
}

int AnsiScreen::piecesOf(game::Side side) const {
  int count = 0;
  for (int row = 1; row <= game::kBoardSize; ++row) {
    for (int column = 1; column <= game::kBoardSize; ++column) {
      if (pieceAt(row, column) == side) ++count;
    }
  }
  return count;
}

}  // namespace gax::testing
