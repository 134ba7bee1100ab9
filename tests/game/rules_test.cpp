/*
 * Checks the rules of a game on a board of seven by seven squares: the starting position, how far
 * a move may reach, what a move does to the board and its counts, and when the counts end a game.
 * Positions are written as text diagrams, with rows and columns numbered from 1. The table of
 * moves compares the state after applyMove with a second diagram and with a fresh count of the
 * board. A recording listener reads the live state at each notice, so the order of board and count
 * updates is checked too.
 */
#include "game/rules.h"
#include "game/board_diagram_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace gax::game {
namespace {

using gax::testing::Diagram;
using gax::testing::stateFrom;

// Counts the pieces afresh from the board, as a check on the counts that applyMove keeps step by
// step. Empty squares are not counted, so the entry for kEmpty stays 0 and a whole PieceCounts can
// be compared.
PieceCounts census(const Board& board) {
  PieceCounts counts{};
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (board[row][column] != kEmpty) ++counts[board[row][column]];
    }
  }
  return counts;
}

std::string squareName(int row, int column) {
  return {rowLetter(row), columnDigit(column)};
}

// Turns square names into numbers from 1: 'A' is 65, so 65 - 64 gives row 1, and '3' is 51, so 51
// - 48 gives column 3. Names need a capital letter and one digit, as nothing is checked here.
Move moveOf(std::string_view from, std::string_view to) {
  return Move{static_cast<std::int16_t>(from[0] - 64), static_cast<std::int16_t>(from[1] - 48),
              static_cast<std::int16_t>(to[0] - 64), static_cast<std::int16_t>(to[1] - 48)};
}

// Records each notice with what the board and counts show at that moment.
class RecordingNotices : public MoveNotices {
 public:
  // The state is held by reference, so it must be the same object that is passed to the move and
  // must outlive this recorder; a copy would show the old board in every event.
  explicit RecordingNotices(const GameState& state) : state_(state) {}

  void showEmptied(int row, int column) override { record("emptied", row, column, ""); }
  void showArrival(int row, int column, Side side, MoveKind kind) override {
    record("arrival", row, column, describe(side, kind));
  }
  void showConversion(int row, int column, Side side) override {
    record("conversion", row, column, std::to_string(side));
  }
  void showMoveEnd(int row, int column, Side side, MoveKind kind) override {
    record("end", row, column, describe(side, kind));
  }

  std::vector<std::string> events;

 private:
  static std::string describe(Side side, MoveKind kind) {
    return std::to_string(side) + (kind == MoveKind::Copy ? " copy" : " jump");
  }
  // Builds one line per notice, such as "conversion E4 2 [square 2, counts 2/3]". The square is
  // what the board holds when the notice arrives, and the counts are the caller's, then the
  // opponent's.
  void record(std::string_view what, int row, int column, const std::string& detail) {
    std::string event{what};
    event += " " + squareName(row, column);
    if (!detail.empty()) event += " " + detail;
    event += " [square " + std::to_string(state_.board[row][column]) + ", counts " +
             std::to_string(state_.counts[kCaller]) + "/" +
             std::to_string(state_.counts[kOpponent]) + "]";
    events.push_back(event);
  }
  const GameState& state_;
};

constexpr Diagram kStart{"O.....X", ".......", ".......", ".......",
                         ".......", ".......", "X.....O"};

TEST(SetUpBoard, PutsTwoCornersForEachSideOnAClearedBoard) {
  GameState state;
  // Every cell and count starts out wrong, so the test fails if setUpBoard relies on a cleared
  // state.
  for (auto& row : state.board) row.fill(kOpponent);
  state.counts = {5, 17, 30};

  setUpBoard(state);

  GameState expected = stateFrom(kStart);
  EXPECT_EQ(state.board, expected.board);  // row 0 and column 0 cleared as well
  EXPECT_EQ(state.counts[kCaller], 2);
  EXPECT_EQ(state.counts[kOpponent], 2);
}

struct LengthCase {
  int rowDistance;
  int columnDistance;
  float length;
  MoveKind kind;
  bool legal;
};

TEST(MoveLength, DistanceDecidesLengthKindAndLegality) {
  const LengthCase cases[] = {
      {0, 1, 1.0F, MoveKind::Copy, true},       {1, 0, 1.0F, MoveKind::Copy, true},
      {-1, -1, 1.41421F, MoveKind::Copy, true}, {0, -2, 2.0F, MoveKind::Jump, true},
      {2, 1, 2.23607F, MoveKind::Jump, true},   {-1, 2, 2.23607F, MoveKind::Jump, true},
      {2, 2, 2.82843F, MoveKind::Jump, true},   {-2, -2, 2.82843F, MoveKind::Jump, true},
      {3, 0, 3.0F, MoveKind::Jump, false},      {0, -3, 3.0F, MoveKind::Jump, false},
      {3, 1, 3.16228F, MoveKind::Jump, false},  {1, 3, 3.16228F, MoveKind::Jump, false},
      {3, 3, 4.24264F, MoveKind::Jump, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "distance " << c.rowDistance << "," << c.columnDistance);
    // From the centre square D4 a distance of three in either direction still lands on the board,
    // between 1 and 7.
    const Move move{4, 4, static_cast<std::int16_t>(4 + c.rowDistance),
                    static_cast<std::int16_t>(4 + c.columnDistance)};
    EXPECT_NEAR(moveLength(move), c.length, 1e-4F);
    EXPECT_EQ(moveLength(move) <= kLongestMove, c.legal);
    if (c.legal) {
      EXPECT_EQ(moveKindOf(move), c.kind);
    }
  }
}

struct MoveCase {
  const char* name;
  Diagram before;
  std::string_view from;
  std::string_view to;
  Side mover;
  Diagram after;
  std::int16_t sideOne;
  std::int16_t sideTwo;
  bool gameOver = false;
};

// The sixth case shows the sums: X jumps from A1 to C2, next to O on B3, C3 and D1. The jump
// itself adds no piece, the three conversions take the counts from 4/1 to 1/4, and the total stays
// 5. The O on F4 is out of reach.
TEST(ApplyMove, ChangesBoardAndCountsAsTheRulesSay) {
  const MoveCase cases[] = {
      {"copy from the start converts nothing",
       kStart,
       "A1",
       "B2",
       kCaller,
       {"O.....X", ".O.....", ".......", ".......", ".......", ".......", "X.....O"},
       3,
       2},
      {"jump from the start leaves its source",
       kStart,
       "A1",
       "C3",
       kCaller,
       {"......X", ".......", "..O....", ".......", ".......", ".......", "X.....O"},
       2,
       2},
      {"corner target converts its three neighbours only",
       {".X.....", "XO.....", "..X....", ".......", ".......", ".......", "......."},
       "B2",
       "A1",
       kCaller,
       {"OO.....", "OO.....", "..X....", ".......", ".......", ".......", "......."},
       4,
       1},
      {"edge target converts its five neighbours only",
       {".......", ".......", "XX.....", ".XX....", "XX.....", "O......", "......."},
       "F1",
       "D1",
       kCaller,
       {".......", ".......", "OO.....", "OOX....", "OO.....", ".......", "......."},
       6,
       1},
      {"inner target converts only the victim's pieces",
       {".......", ".......", "..OX...", "..X.O..", "..X.X..", ".......", "......X"},
       "C3",
       "D4",
       kCaller,
       {".......", ".......", "..OO...", "..OOO..", "..O.O..", ".......", "......X"},
       7,
       1},
      {"jump next to three keeps the total",
       {"X......", "..O....", "..O....", "O......", ".......", "...O...", "......."},
       "A1",
       "C2",
       kOpponent,
       {".......", "..X....", ".XX....", "X......", ".......", "...O...", "......."},
       1,
       4},
      {"converting the last pieces empties the victim",
       {".......", ".......", ".......", "...X...", "...OO..", ".......", "......."},
       "D4",
       "D5",
       kOpponent,
       {".......", ".......", ".......", "...XX..", "...XX..", ".......", "......."},
       0,
       4,
       true},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameState state = stateFrom(c.before);
    RecordingNotices notices(state);

    applyMove(state, moveOf(c.from, c.to), c.mover, notices);

    EXPECT_EQ(state.board, stateFrom(c.after).board);
    EXPECT_EQ(state.counts[kCaller], c.sideOne);
    EXPECT_EQ(state.counts[kOpponent], c.sideTwo);
    EXPECT_EQ(state.counts, census(state.board));
    EXPECT_EQ(countsEndGame(state.counts), c.gameOver);
  }
}

// The victims are turned column by column: D3 in column 3, E4 in column 4, C5 in column 5. The
// copy has already raised side 2 from 1 to 2 when the arrival is shown, and the last conversion's
// count change is first seen in the end notice, at 0/5.
TEST(ApplyMove, CopyGivesNoticesInVisitingOrderAsEachStepIsMade) {
  // Around D4 the victims stand so that a row-first visit would show C5 first.
  GameState state =
      stateFrom({".......", ".......", "..X.O..", "..O....", "...O...", ".......", "......."});
  RecordingNotices notices(state);

  applyMove(state, moveOf("C3", "D4"), kOpponent, notices);

  const std::vector<std::string> expected = {
      "arrival D4 2 copy [square 2, counts 3/2]",
      // Each piece is shown as converted before the counts follow it.
      "conversion D3 2 [square 2, counts 3/2]",
      "conversion E4 2 [square 2, counts 2/3]",
      "conversion C5 2 [square 2, counts 1/4]",
      "end D4 2 copy [square 2, counts 0/5]",
  };
  EXPECT_EQ(notices.events, expected);
}

// The counts stay at 1/1 through the first two notices, since one piece just changes squares. D3
// already reads 1 when its conversion is shown, but the counts reach 2/0 only by the end notice.
TEST(ApplyMove, JumpEmptiesItsSourceBeforeItArrives) {
  GameState state =
      stateFrom({"O......", ".......", ".......", "..X....", ".......", ".......", "......."});
  RecordingNotices notices(state);

  applyMove(state, moveOf("A1", "C3"), kCaller, notices);

  const std::vector<std::string> expected = {
      "emptied A1 [square 0, counts 1/1]",
      "arrival C3 1 jump [square 1, counts 1/1]",
      "conversion D3 1 [square 1, counts 1/1]",
      "end C3 1 jump [square 1, counts 2/0]",
  };
  EXPECT_EQ(notices.events, expected);
}

TEST(ConvertNeighbours, NeverTouchesTheCellsOutsideTheBoard) {
  // Row 0 and column 0 are not part of the board: whatever they hold is not a piece.
  GameState state =
      stateFrom({"O......", ".......", ".......", ".......", ".......", ".......", "......."});
  state.board[0][0] = kOpponent;
  state.board[0][1] = kOpponent;
  state.board[0][2] = kOpponent;
  state.board[1][0] = kOpponent;
  state.board[2][0] = kOpponent;
  state.counts[kOpponent] = 1;  // as if one piece stood elsewhere
  RecordingNotices notices(state);

  // A1 has eight neighbouring cells, five of them in row 0 or column 0. All five hold the
  // opponent's number here, so a loop that missed the lower bound would send notices and shift the
  // counts from 1/1.
  convertNeighbours(state, 1, 1, kCaller, notices);

  EXPECT_TRUE(notices.events.empty());
  EXPECT_EQ(state.board[0][1], kOpponent);
  EXPECT_EQ(state.board[1][0], kOpponent);
  EXPECT_EQ(state.counts[kCaller], 1);
  EXPECT_EQ(state.counts[kOpponent], 1);
}

TEST(CountsEndGame, EndsOnAnEmptySideOrAFullBoard) {
  struct Case {
    std::int16_t sideOne;
    std::int16_t sideTwo;
    bool over;
  };
  // The board has 49 squares: 25 and 24 fill it, while 24 and 24 or 47 and 1 leave one free. 5 and
  // 0 ends the game on a nearly empty board, because one side has no pieces.
  const Case cases[] = {{24, 24, false}, {25, 24, true}, {49, 0, true}, {0, 5, true},
                        {5, 0, true},    {2, 2, false},  {47, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sideOne << "/" << c.sideTwo);
    EXPECT_EQ(countsEndGame(PieceCounts{0, c.sideOne, c.sideTwo}), c.over);
  }
}

}  // namespace
}  // namespace gax::game
