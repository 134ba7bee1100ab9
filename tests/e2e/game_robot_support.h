#pragma once

#include <array>
#include <optional>
#include <string>

#include "e2e/gax_run_support.h"
#include "e2e/vt_screen_support.h"

namespace gax::e2e {

// Screen rows of the menu and of the game screen.
inline constexpr int kMenuTitleRow = 2;
inline constexpr int kMenuFirstEntryRow = 9;
inline constexpr int kMenuPromptRow = 16;
inline constexpr int kBoardFirstRow = 4;
inline constexpr int kCallerScoreRow = 13;
inline constexpr int kOpponentScoreRow = 14;
inline constexpr int kFromPromptRow = 16;
inline constexpr int kToPromptRow = 17;
inline constexpr int kComputerRow = 21;
inline constexpr int kBoardSize = 7;

enum class Piece { Empty, Caller, Opponent };

struct Square {
  int row = 0;     // 1 to 7, typed as A to G
  int column = 0;  // 1 to 7
  char letter() const { return static_cast<char>('A' + row - 1); }
  char digit() const { return static_cast<char>('0' + column); }
  std::string name() const { return {letter(), digit()}; }
};

struct BoardMove {
  Square from;
  Square to;
};

// The board as a game screen shows it on rows 4 to 10.
class BoardView {
 public:
  // Nothing when the rows do not show a board frame with pieces in it.
  static std::optional<BoardView> read(const VtScreen& screen);
  Piece at(int row, int column) const { return cells_[row - 1][column - 1]; }
  int count(Piece piece) const;
  // The caller's move that a greedy player picks: most pieces converted, a copy
  // preferred to a jump. Nothing when the caller cannot move.
  std::optional<BoardMove> greedyCallerMove() const;

 private:
  int neighbours(Square centre, Piece piece) const;
  std::array<std::array<Piece, kBoardSize>, kBoardSize> cells_{};
};

// The menu is drawn and waits for its key: "Select [N mins]: " on row 16 with the
// cursor after it.
bool menuPromptShown(const VtScreen& screen);
// The minutes shown by the menu prompt, or nothing.
std::optional<int> menuPromptMinutes(const VtScreen& screen);
// A caller's move prompt ("FROM" on row 16, " TO " on row 17) is drawn and waits.
bool movePromptShown(const VtScreen& screen, int row);
// The game is over: the result message and "<Press Any KEY> " on row 21.
bool gameResultShown(const VtScreen& screen);

// The sysop's row of the from-prompt in a game against the sysop (the to-prompt is below).
inline constexpr int kSysopFromRow = 18;

// The sysop's copy G1 to F1, typed at `sysop` square by square once the program waits
// for each (the sysop's from-prompt must be showing); then the caller's from-prompt again.
::testing::AssertionResult sysopCopiesG1ToF1(GaxRun& run, const VtScreen& caller,
                                             const VtScreen& sysop);
// The caller quits the game at its prompt, passes the result and is back at the menu.
::testing::AssertionResult callerQuitsToTheMenu(GaxRun& run, const VtScreen& caller);

// Reads the board from `screen` and types one move of the caller on `keyboard`,
// square by square, each key only once the program waits for it. The from-prompt
// must be showing.
::testing::AssertionResult playGreedyMove(GaxRun& run, const VtScreen& screen,
                                          const VtScreen& keyboard);

}  // namespace gax::e2e
