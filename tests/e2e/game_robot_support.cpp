/*
 * Plays the board game from a test by reading an emulated screen, choosing a move by a one-step
 * score and typing it. playGreedyMove() takes a BoardView snapshot, lets greedyCallerMove()
 * choose, types the from-square and waits for the to-prompt before it types the second square. The
 * prompt and result checks look only at what the screen holds now, and GaxRun::waitUntil() polls
 * them while it feeds new output in. No game state is kept between calls, so the right prompt must
 * be showing before each move.
 */
#include "e2e/game_robot_support.h"

#include <cstdlib>
#include <regex>

namespace gax::e2e {
namespace {

constexpr int kLongestReach = 2;  // a move goes at most two rows and two columns
constexpr int kCopyBonus = 1;

// Square (r, c) stands at screen row r + 3 and screen column 4c + 1.
int screenRowOf(int boardRow) {
  return boardRow + kBoardFirstRow - 1;
}
int screenColumnOf(int boardColumn) {
  // Pieces stand four columns apart: board column 1 is at screen column 5, column 7 at 29.
  return 4 * boardColumn + 1;
}

bool onBoard(int row, int column) {
  return row >= 1 && row <= kBoardSize && column >= 1 && column <= kBoardSize;
}

// The column right after the colon that ends a prompt, where the typed key is echoed.
int promptEndColumn(const VtScreen& screen, int row) {
  // This is the length of the row's string plus one, so it matches the screen column only while
  // each character takes one byte.
  return static_cast<int>(screen.readRow(row).size()) + 1;
}

bool echoShown(const VtScreen& screen, int row, int column, char key) {
  return screen.cellAt(row, column) == static_cast<char32_t>(key) &&
         screen.cursor() == CursorPosition{row, column + 1};
}

::testing::AssertionResult typeSquare(GaxRun& run, const VtScreen& screen, const VtScreen& keyboard,
                                      int row, Square square) {
  // Measured before the key is typed, because the echo itself makes the row longer.
  const int column = promptEndColumn(screen, row);
  run.typeKeys(keyboard, std::string(1, square.letter()));
  auto echoed = run.waitUntil([&] { return echoShown(screen, row, column, square.letter()); },
                              "the echo of row letter " + std::string(1, square.letter()));
  if (!echoed) return echoed;
  run.typeKeys(keyboard, std::string(1, square.digit()));
  // The digit's echo is not awaited; the caller of this function waits for what the program draws
  // next.
  return ::testing::AssertionSuccess();
}

}  // namespace

std::optional<BoardView> BoardView::read(const VtScreen& screen) {
  BoardView view;
  for (int row = 1; row <= kBoardSize; ++row) {
    const int screenRow = screenRowOf(row);
    // The row letters A to G in column 1 prove that this is the board; another screen, or one
    // drawn halfway, gives nothing.
    if (screen.cellAt(screenRow, 1) != static_cast<char32_t>('A' + row - 1)) return std::nullopt;
    for (int column = 1; column <= kBoardSize; ++column) {
      switch (screen.cellAt(screenRow, screenColumnOf(column))) {
        case U'O':
          view.cells_[row - 1][column - 1] = Piece::Caller;
          break;
        case U'X':
          view.cells_[row - 1][column - 1] = Piece::Opponent;
          break;
        case U' ':
          view.cells_[row - 1][column - 1] = Piece::Empty;
          break;
        default:
          return std::nullopt;
      }
    }
  }
  return view;
}

int BoardView::count(Piece piece) const {
  int total = 0;
  for (const auto& row : cells_) {
    for (Piece cell : row) total += cell == piece ? 1 : 0;
  }
  return total;
}

// The centre square is counted too if it holds `piece`, and squares beyond the edge are skipped.
int BoardView::neighbours(Square centre, Piece piece) const {
  int total = 0;
  for (int row = centre.row - 1; row <= centre.row + 1; ++row) {
    for (int column = centre.column - 1; column <= centre.column + 1; ++column) {
      if (onBoard(row, column) && at(row, column) == piece) ++total;
    }
  }
  return total;
}

std::optional<BoardMove> BoardView::greedyCallerMove() const {
  std::optional<BoardMove> best;
  int bestScore = 0;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (at(row, column) != Piece::Caller) continue;
      for (int dr = -kLongestReach; dr <= kLongestReach; ++dr) {
        for (int dc = -kLongestReach; dc <= kLongestReach; ++dc) {
          const Square to{row + dr, column + dc};
          // This also rules out dr = dc = 0, since the starting square holds the caller's own
          // piece.
          if (!onBoard(to.row, to.column) || at(to.row, to.column) != Piece::Empty) continue;
          const bool copy = std::abs(dr) <= 1 && std::abs(dc) <= 1;
          // A copy that converts 2 pieces scores 2 + 1 = 3. A jump that converts 3 from a piece
          // with no friends around it scores 3 - 1 = 2, because neighbours() counts the piece that
          // leaves.
          const int score = neighbours(to, Piece::Opponent) +
                            (copy ? kCopyBonus : -neighbours({row, column}, Piece::Caller));
          // Scores can be negative when only jumps are left, so the first legal move is taken
          // whatever its score. On a tie the move found first stays, which makes the choice
          // repeatable for a given board.
          if (!best || score > bestScore) {
            best = BoardMove{{row, column}, to};
            bestScore = score;
          }
        }
      }
    }
  }
  return best;
}

bool menuPromptShown(const VtScreen& screen) {
  // The prompt ends in a blank that the matched row text lacks, hence the extra 1: "Select [30
  // mins]:" has 17 characters, so the cursor must be at column 19.
  return menuPromptMinutes(screen).has_value() &&
         screen.cursor() ==
             CursorPosition{kMenuPromptRow, promptEndColumn(screen, kMenuPromptRow) + 1};
}

std::optional<int> menuPromptMinutes(const VtScreen& screen) {
  static const std::regex kPrompt(R"(^Select \[(-?\d+) mins\]:$)");
  std::smatch match;
  // The row needs a name of its own: `match` points into it until the number is read.
  std::string row = screen.readRow(kMenuPromptRow);
  if (!std::regex_match(row, match, kPrompt)) return std::nullopt;
  return std::stoi(match[1].str());
}

bool movePromptShown(const VtScreen& screen, int row) {
  std::string_view word = row == kFromPromptRow ? "(FROM):" : "( TO ):";
  std::string text = screen.readRow(row);
  // Unlike the menu prompt, this one has no blank after the colon, so the cursor stands right
  // behind it.
  return text.find("- Your Move? [") != std::string::npos && text.ends_with(word) &&
         screen.cursor() == CursorPosition{row, promptEndColumn(screen, row)};
}

bool gameResultShown(const VtScreen& screen) {
  std::string text = screen.readRow(kComputerRow);
  return text.ends_with("<Press Any KEY>") && (text.find("WINS! ...") != std::string::npos ||
                                               text.find("You Won! ...") != std::string::npos);
}

::testing::AssertionResult playGreedyMove(GaxRun& run, const VtScreen& screen,
                                          const VtScreen& keyboard) {
  std::optional<BoardView> board = BoardView::read(screen);
  if (!board) return ::testing::AssertionFailure() << "no board on the screen\n" << run.report();
  std::optional<BoardMove> move = board->greedyCallerMove();
  if (!move) {
    return ::testing::AssertionFailure() << "the prompt asks for a move but the board has none\n"
                                         << run.report();
  }
  auto from = typeSquare(run, screen, keyboard, kFromPromptRow, move->from);
  if (!from) return from;
  auto toPrompt = run.waitUntil([&] { return movePromptShown(screen, kToPromptRow); },
                                "the to-square prompt after " + move->from.name());
  if (!toPrompt) return toPrompt;
  return typeSquare(run, screen, keyboard, kToPromptRow, move->to);
}

::testing::AssertionResult sysopCopiesG1ToF1(GaxRun& run, const VtScreen& caller,
                                             const VtScreen& sysop) {
  // Both keys go out together here, and the to-prompt alone shows that they were taken.
  run.typeKeys(sysop, "g1");
  auto toPrompt =
      run.waitUntil([&] { return sysop.readRow(kSysopFromRow + 1).ends_with("( TO ):"); },
                    "the sysop's to-prompt");
  if (!toPrompt) return toPrompt;
  run.typeKeys(sysop, "f1");
  return run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); },
                       "the caller's prompt after the sysop's move");
}

::testing::AssertionResult callerQuitsToTheMenu(GaxRun& run, const VtScreen& caller) {
  run.typeKeys(caller, "q");
  auto result = run.waitUntil([&] { return gameResultShown(caller); }, "the result");
  if (!result) return result;
  run.typeKeys(caller, " ");
  return run.waitUntil([&] { return menuPromptShown(caller); }, "the menu");
}

}  // namespace gax::e2e
