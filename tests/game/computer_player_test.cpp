/*
 * Checks how the computer finds and chooses its move: the candidate search, the random dropping of
 * moves along a row or column, the drawn scan orders, the fixed opening lines and the choice
 * between book and search. Most tests draw a position, script the random numbers, run one search
 * and then read the current move, the candidate list and the number of draws from the shared
 * state. The number of draws matters as much as the move, since it shows whether a search ran and
 * how often. The last tests cover positions where the drop takes every move.
 */
#include "game/computer_player.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/fake_process.h"
#include "doubles/test_door.h"
#include "game/board_diagram_support.h"
#include "game/rules.h"

namespace gax::game {
namespace {

using gax::testing::Diagram;
using gax::testing::stateFrom;

// Letters and digits become numbers counted from 1: 'A' is 65, so "B3" gives row 2 and column 3.
// The text must have at least two characters, since neither index is checked.
Move moveOf(std::string_view from, std::string_view to) {
  return Move{static_cast<std::int16_t>(from[0] - 64), static_cast<std::int16_t>(from[1] - 48),
              static_cast<std::int16_t>(to[0] - 64), static_cast<std::int16_t>(to[1] - 48)};
}

std::string nameOf(const Move& move) {
  return {rowLetter(move.fromRow), columnDigit(move.fromColumn), '-', rowLetter(move.toRow),
          columnDigit(move.toColumn)};
}

// The score the search gave the move, or none when it did not list it.
std::optional<int> scoreListed(const GameState& state, const Move& move) {
  const CandidateList& list = state.candidates;
  // Entries count from 1 up to and including count, so entry 0 is never looked at.
  for (int entry = 1; entry <= list.count; ++entry) {
    if (Move{list.fromRow[entry], list.fromColumn[entry], list.toRow[entry],
             list.toColumn[entry]} == move) {
      return list.score[entry];
    }
  }
  return std::nullopt;
}

// A draw that keeps every offset, and one that drops every move along a row or a column.
constexpr double kKeep = 0.9;
// A draw u drops a line move when 3u rounds to 1 or less: 0.9 gives 2.7, which rounds to 3 and
// keeps it, while 0.0 gives 0 and drops it.
constexpr double kDrop = 0.0;
// Five column offsets times five row offsets, from -2 to 2 each; the piece's own square is among
// them.
constexpr int kOffsetsPerPiece = 25;

constexpr Diagram kStart{"O.....X", ".......", ".......", ".......",
                         ".......", ".......", "X.....O"};

// The draw index of an offset of the first piece in the fixed order.
int drawIndex(int columnOffset, int rowOffset) {
  // The column offset is the outer loop and the row offset the inner one, so one row down is draw
  // 13 and one column right is draw 17. The second piece's draws begin at 25.
  return (columnOffset + 2) * 5 + (rowOffset + 2);
}

class FindMoves : public ::testing::Test {
 protected:
  std::int16_t search(GameState& state, Side side, const ScanOrder& order = fixedScanOrder()) {
    return findMoves(state, side, order, random);
  }
  // Shared by the searches of one test, so its draw count runs on until a test resets it.
  testing::ScriptedRandom random;
};

// A draw is taken before it matters whether the target is on the board or empty: a corner piece
// costs 25 draws like a central one, and so does a piece with nowhere to go. A search that skipped
// draws for useless offsets would shift every later draw in a script.
TEST_F(FindMoves, DrawsOnceForEveryOffsetOfEveryPiece) {
  struct Case {
    const char* name;
    Diagram board;
    Side side;
    long draws;
  };
  const Case cases[] = {
      {"the start, two corner pieces", kStart, kCaller, 2 * kOffsetsPerPiece},
      {"boxed in pieces draw too",
       {"XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXOXXX", "XXXXXXX", "XXXXXXX", "XXXXXXO"},
       kCaller,
       2 * kOffsetsPerPiece},
      {"three pieces of side 2",
       {"X.....X", ".......", "...O...", ".......", ".......", ".......", "X.....O"},
       kOpponent,
       3 * kOffsetsPerPiece},
      {"a side without pieces",
       {"XX.....", ".......", ".......", ".......", ".......", ".......", "......."},
       kCaller,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameState state = stateFrom(c.board);
    random.draws = 0;
    search(state, c.side);
    EXPECT_EQ(random.draws, c.draws);
  }
}

TEST_F(FindMoves, DropsMovesAlongRowsAndColumnsWhenTheDrawRoundsToOneOrLess) {
  // A lone piece on D4 has 8 moves along its row and column and 16 others.
  const Diagram lone{".......", ".......", ".......", "...O...", ".......", ".......", "......X"};
  struct Case {
    double u;
    std::int16_t moves;
  };
  // 0.5 gives 3u = 1.5, halfway, which rounds to 2: the move stays.
  const Case cases[] = {{0.0, 16}, {0.16, 16}, {0.3, 16},  {0.49, 16},
                        {0.5, 24}, {0.51, 24}, {0.84, 24}, {0.999, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "u = " << c.u);
    GameState state = stateFrom(lone);
    // The one scripted value has to serve all 25 draws, so the eight line moves are dropped or
    // kept together: 24 listed moves, or 16.
    random.script({c.u});
    EXPECT_EQ(search(state, kCaller), c.moves);
    EXPECT_EQ(state.candidates.count, c.moves);
  }
}

// B1, A2 and B2 are copies next to no enemy and score 1 alike, so the one met first wins. In the
// fixed order they come as draws 13, 17 and 18, and dropping the earlier ones hands the choice to
// the next.
TEST_F(FindMoves, StartPositionBestMoveDependsOnWhichCopiesSurvive) {
  struct Case {
    const char* name;
    std::vector<int> droppedDraws;
    std::string_view to;
  };
  const int toB1 = drawIndex(0, 1);
  const int toA2 = drawIndex(1, 0);
  const Case cases[] = {
      {"nothing dropped", {}, "B1"},
      {"B1 dropped", {toB1}, "A2"},
      {"B1 and A2 dropped", {toB1, toA2}, "B2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both pieces need their 25 draws scripted, though the dropped ones belong to the first piece,
    // A1.
    std::vector<double> draws(2 * kOffsetsPerPiece, kKeep);
    for (int index : c.droppedDraws) draws[index] = kDrop;
    random.script(draws);
    GameState state = stateFrom(kStart);

    search(state, kCaller);

    EXPECT_EQ(nameOf(state.currentMove), nameOf(moveOf("A1", c.to)));
    // Entry 1 has to hold the best score once the search is done.
    EXPECT_EQ(state.candidates.score[1], 1);
  }
}

// Of A1's eight moves, those to B1, C1, A2 and A3 lie along a line and go; B2, B3, C2 and C3 stay.
// B2 is the one copy among them, so its score of 1 beats the jumps at -1.
TEST_F(FindMoves, NothingSurvivesButDiagonalsWhenEveryDrawDrops) {
  random.script({kDrop});
  GameState state = stateFrom(kStart);
  search(state, kCaller);
  EXPECT_EQ(nameOf(state.currentMove), "A1-B2");
  EXPECT_FALSE(scoreListed(state, moveOf("A1", "A3")));  // a jump along the row, dropped too
  EXPECT_EQ(scoreListed(state, moveOf("A1", "C3")), -1);
}

// The cases fit two sums: a copy scores 1 plus the pieces it converts; a jump scores the pieces it
// converts, less 1, less the own pieces around its source. The jump A1-C3 converts B4, D2 and D4
// but leaves A2 and B1 behind, so it scores 3 - 1 - 2 = 0.
TEST_F(FindMoves, ScoresConversionsCopiesAndTheSupportAJumpGivesUp) {
  struct Case {
    const char* name;
    Diagram board;
    std::string_view from;
    std::string_view to;
    int score;
  };
  const Case cases[] = {
      {"copy next to three",
       {".......", ".......", "..O.X..", ".......", "...XX..", ".......", "......."},
       "C3",
       "D4",
       4},
      {"jump next to three from a source with two own pieces around it",
       {"OO.....", "O..X...", ".......", ".X.X...", ".......", ".......", "......."},
       "A1",
       "C3",
       0},
      {"copy next to none", kStart, "A1", "B2", 1},
      {"jump next to none from a lone piece", kStart, "A1", "C2", -1},
      {"knight's jump next to two",
       {"O......", ".......", ".......", "X.X....", ".......", ".......", "......."},
       "A1",
       "C2",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeping every move makes sure the wanted one is listed whatever its direction.
    random.script({kKeep});
    GameState state = stateFrom(c.board);
    search(state, kCaller);
    EXPECT_EQ(scoreListed(state, moveOf(c.from, c.to)), c.score);
  }
}

// Side 1's lone D4 has two best copies of score 4: D3, next to the three pieces on the
// left, and D5, next to the three on the right; D3 comes first in the fixed order.
constexpr Diagram kTwoEqualBest{".......", ".......", ".X...X.", ".X.O.X.",
                                ".X...X.", ".......", "......."};

TEST_F(FindMoves, FirstOfEqualBestScoresInScanOrderWins) {
  ScanOrder rightToLeft = fixedScanOrder();
  // Start, end and step: the column offsets now run from 2 down to -2, so D5 is met before D3
  // while the rest of the order stays the same.
  rightToLeft.columnOffsets = CountingLoop{2, -2, -1};
  struct Case {
    const char* name;
    ScanOrder order;
    std::string_view to;
  };
  const Case cases[] = {{"left first", fixedScanOrder(), "D3"}, {"right first", rightToLeft, "D5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    random.script({kKeep});
    GameState state = stateFrom(kTwoEqualBest);

    search(state, kCaller, c.order);

    EXPECT_EQ(nameOf(state.currentMove), nameOf(moveOf("D4", c.to)));
    EXPECT_EQ(state.candidates.score[1], 4);
  }
}

// With nothing to play, the search returns 0 and empties the list but must not touch the current
// move. In the last position A1 can reach just A2 and C1, both along a line, so draws of 0 remove
// them.
TEST_F(FindMoves, NoMoveLeavesCurrentMoveAlone) {
  struct Case {
    const char* name;
    Diagram board;
    double u;
  };
  const Case cases[] = {
      {"no pieces",
       {"X......", ".......", ".......", ".......", ".......", ".......", "......."},
       kKeep},
      {"boxed in",
       {"OXX....", "XXX....", "XXX....", ".......", ".......", ".......", "......."},
       kKeep},
      {"only moves along its lines, all dropped",
       {"O.X....", "XXX....", ".XX....", ".......", ".......", ".......", "......."},
       kDrop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameState state = stateFrom(c.board);
    const Move before{3, 3, 4, 4};
    state.currentMove = before;
    // A stale count, so that the 0 expected below proves the search resets it.
    state.candidates.count = 9;
    random.script({c.u});

    EXPECT_EQ(search(state, kCaller), 0);
    EXPECT_EQ(state.currentMove, before);
    EXPECT_EQ(state.candidates.count, 0);
  }
}

// Orders other than the program's own must still end and stay inside the lists.
TEST_F(FindMoves, LoopWithoutAStepTakesItsStartOnce) {
  ScanOrder firstRowOnly = fixedScanOrder();
  // With a step of 0 the loop would never reach 7 by counting, so the search has to stop after its
  // start value, row 1.
  firstRowOnly.rows = CountingLoop{1, 7, 0};
  GameState state = stateFrom(kStart);
  random.script({kKeep});

  EXPECT_EQ(search(state, kCaller, firstRowOnly), 8);  // A1's moves; G7 is never visited
  EXPECT_EQ(random.draws, kOffsetsPerPiece);
}

TEST_F(FindMoves, OffsetsWiderThanTheRulesStopAtTheListsCapacity) {
  // Side 1 on every other square: 24 pieces, 25 empty squares, 600 pairs in all.
  GameState state;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if ((row + column) % 2 == 1) state.board[row][column] = kCaller;
    }
  }
  ScanOrder wide = fixedScanOrder();
  // Offsets from -6 to 6 reach every square from every other one on a board of seven, so each
  // piece can be paired with each empty square.
  wide.columnOffsets = CountingLoop{-6, 6, 1};
  wide.rowOffsets = CountingLoop{-6, 6, 1};
  random.script({kKeep});

  EXPECT_EQ(search(state, kCaller, wide), kCandidateCapacity);
  EXPECT_EQ(state.candidates.count, kCandidateCapacity);
  // Each of the 24 pieces tries 13 * 13 = 169 offsets, which makes 4056 draws however few entries
  // fit.
  EXPECT_EQ(random.draws, 24L * 13 * 13);  // the draws go on after the lists are full
}

// Writes a loop as text such as "2..-2 by -1", so that a failed comparison shows the whole loop.
std::string describe(const CountingLoop& loop) {
  return std::to_string(loop.start) + ".." + std::to_string(loop.end) + " by " +
         std::to_string(loop.step);
}

// Five times the draw is cut to 0 to 4, and 0 stands for row 4 as 4 does. Row 4 therefore comes up
// for two fifths of the range: 0.19 gives 0.95, cut to 0, and 0.8 gives 4.
TEST(OrderTableRow, FiveTimesTheDrawTruncatedPicksEveryRow) {
  struct Case {
    double u;
    int row;
  };
  const Case cases[] = {{0.0, 4}, {0.19, 4}, {0.2, 1}, {0.39, 1}, {0.4, 2},         {0.59, 2},
                        {0.6, 3}, {0.79, 3}, {0.8, 4}, {0.99, 4}, {0.9999999999, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "u = " << c.u);
    EXPECT_EQ(orderTableRow(c.u), c.row);
  }
}

// In both tables row 1 runs forward, row 2 reverses the columns, row 3 reverses the rows and row 4
// reverses both. The draws 0.45 and 0.65 pick rows 2 and 3, and the two middle cases swap them, so
// mixing up the two draws would show.
TEST(DrawScanOrder, OffsetsRowFromTheFirstDrawSquaresRowFromTheSecond) {
  struct Case {
    double offsetsDraw;
    double squaresDraw;
    std::string rows, columns, columnOffsets, rowOffsets;
  };
  const Case cases[] = {
      {0.3, 0.3, "1..7 by 1", "1..7 by 1", "-2..2 by 1", "-2..2 by 1"},
      {0.45, 0.65, "7..1 by -1", "1..7 by 1", "2..-2 by -1", "-2..2 by 1"},
      {0.65, 0.45, "1..7 by 1", "7..1 by -1", "-2..2 by 1", "2..-2 by -1"},
      {0.1, 0.9, "7..1 by -1", "7..1 by -1", "2..-2 by -1", "2..-2 by -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offsetsDraw << ", " << c.squaresDraw);
    testing::ScriptedRandom random;
    random.script({c.offsetsDraw, c.squaresDraw});

    const ScanOrder order = drawScanOrder(random);

    EXPECT_EQ(random.draws, 2);
    EXPECT_EQ(describe(order.rows), c.rows);
    EXPECT_EQ(describe(order.columns), c.columns);
    EXPECT_EQ(describe(order.columnOffsets), c.columnOffsets);
    EXPECT_EQ(describe(order.rowOffsets), c.rowOffsets);
  }
}

TEST(DrawScanOrder, FixedOrderIsTheFirstRowOfBothTables) {
  const ScanOrder order = fixedScanOrder();
  EXPECT_EQ(describe(order.rows), "1..7 by 1");
  EXPECT_EQ(describe(order.columns), "1..7 by 1");
  EXPECT_EQ(describe(order.columnOffsets), "-2..2 by 1");
  EXPECT_EQ(describe(order.rowOffsets), "-2..2 by 1");
}

// The computer's lone D4 between two groups of three: D3 and D5 both score 4.
constexpr Diagram kComputerTie{".......", ".......", ".O...O.", ".O.X.O.",
                               ".O...O.", ".......", "......."};

// The draw 0.25 picks table row 1 and 0.45 picks row 2, whose column offsets run backwards, which
// turns the tie from D3 to D5. The second draw leaves the squares running forward.
TEST(SearchComputerMove, SearchesInTheOrderItDraws) {
  struct Case {
    double offsetsDraw;
    std::string_view to;
    std::string columnOffsets;
  };
  const Case cases[] = {{0.25, "D3", "-2..2 by 1"}, {0.45, "D5", "2..-2 by -1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    testing::ScriptedRandom random;
    random.script({c.offsetsDraw, 0.25, kKeep});
    GameState state = stateFrom(kComputerTie);

    EXPECT_TRUE(searchComputerMove(state, random));

    EXPECT_EQ(nameOf(state.currentMove), nameOf(moveOf("D4", c.to)));
    EXPECT_EQ(describe(state.scanOrder.columnOffsets), c.columnOffsets);
    // Two draws for the order and 25 for the lone piece, so exactly one search with draws has run.
    EXPECT_EQ(random.draws, 2 + kOffsetsPerPiece);
  }
}

// The second move of a line starts where the first one landed, as in A7-A6 and A6-A5. Lines
// outside 1 to 3 and moves outside 1 to 2 give no move.
TEST(BookMove, HoldsTwoCopiesAlongAnEdgeForEachLine) {
  struct Case {
    int line;
    std::string first;
    std::string second;
  };
  const Case cases[] = {{1, "A7-A6", "A6-A5"}, {2, "G1-F1", "F1-E1"}, {3, "A7-B7", "B7-C7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(bookMove(c.line, 1));
    ASSERT_TRUE(bookMove(c.line, 2));
    EXPECT_EQ(nameOf(*bookMove(c.line, 1)), c.first);
    EXPECT_EQ(nameOf(*bookMove(c.line, 2)), c.second);
  }
  EXPECT_FALSE(bookMove(0, 1));
  EXPECT_FALSE(bookMove(4, 1));
  EXPECT_FALSE(bookMove(1, 0));
  EXPECT_FALSE(bookMove(1, 3));
}

// Takes the notices of a move and shows nothing, so that moves played by the tests leave the
// console output to the code under test.
class NoNotices : public MoveNotices {
 public:
  void showEmptied(int, int) override {}
  void showArrival(int, int, Side, MoveKind) override {}
  void showConversion(int, int, Side) override {}
  void showMoveEnd(int, int, Side, MoveKind) override {}
};

// Goes to row 21, writes the notice in blinking red with blanks after it, then restores white on
// blue. Tests compare it with the whole output, so a second notice would fail them.
const std::string kThinking = "\x1b[21;1H\x1b[5;31mThinking...           \x1b[0m\x1b[44m\x1b[37m";

bool legalForComputer(const GameState& state, const Move& move) {
  // The range checks come first because the board is indexed with these numbers right after.
  return onBoard(move.fromRow, move.fromColumn) && onBoard(move.toRow, move.toColumn) &&
         state.board[move.fromRow][move.fromColumn] == kOpponent &&
         state.board[move.toRow][move.toColumn] == kEmpty && moveLength(move) <= kLongestMove;
}

class ChooseComputerMove : public ::testing::Test {
 protected:
  ChooseComputerMove() {
    door.local();
    setUpBoard(state);
  }
  void play(std::string_view from, std::string_view to, Side side) {
    applyMove(state, moveOf(from, to), side, notices);
  }
  // Exactly the draws of one search of the computer's own: two for the order, one for
  // every offset of every piece of side 2.
  long searchDraws() const { return 2 + kOffsetsPerPiece * state.counts[kOpponent]; }

  testing::TestDoor door;
  GameState state;
  NoNotices notices;
};

// The count of the computer's moves picks the entry of the book line, and book moves raise it too,
// so it stands at 3 after the third choice. The caller's moves stay clear of the pieces the lines
// use, or a conversion would force an early search.
TEST_F(ChooseComputerMove, PlaysTheBookLineWithoutASearchThenSearchesWithTheNotice) {
  for (std::int16_t line = 1; line <= kOpeningLines; ++line) {
    SCOPED_TRACE(line);
    door.console.clear();
    door.random.draws = 0;
    setUpBoard(state);
    state.computerMoveCount = 0;
    state.openingLine = line;

    play("A1", "B2", kCaller);
    ASSERT_TRUE(chooseComputerMove(door.door, state));
    EXPECT_EQ(state.currentMove, *bookMove(line, 1));
    applyMove(state, state.currentMove, kOpponent, notices);

    play("G7", "F6", kCaller);
    ASSERT_TRUE(chooseComputerMove(door.door, state));
    EXPECT_EQ(state.currentMove, *bookMove(line, 2));
    EXPECT_EQ(door.console.output(), "");
    EXPECT_EQ(door.random.draws, 0);
    applyMove(state, state.currentMove, kOpponent, notices);

    play("B2", "C3", kCaller);
    // Taken after the last move was applied, since it follows the piece count: four pieces would
    // need 2 + 4 * 25 = 102 draws.
    const long draws = searchDraws();
    ASSERT_TRUE(chooseComputerMove(door.door, state));
    EXPECT_EQ(door.console.output(), kThinking);
    EXPECT_EQ(door.random.draws, draws);
    EXPECT_TRUE(legalForComputer(state, state.currentMove)) << nameOf(state.currentMove);
    EXPECT_EQ(state.computerMoveCount, 3);
  }
}

TEST_F(ChooseComputerMove, SearchesInsteadOfABookMoveTheBoardNoLongerAllows) {
  // Line 1 has played A7-A6; its second move A6-A5 needs A6 still its own and A5 empty.
  struct Case {
    const char* name;
    bool takeTarget;  // a caller's piece put on A5; otherwise the caller's copy B4-B5 converts A6
  };
  const Case cases[] = {{"target taken", true}, {"source converted", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUpBoard(state);
    state.openingLine = 1;
    // One computer move is already made, so the second entry of the line is due next.
    state.computerMoveCount = 1;
    play("A7", "A6", kOpponent);
    state.board[2][4] = kCaller;  // B4
    // Pieces set by hand bypass applyMove, so the count has to be raised by hand as well.
    ++state.counts[kCaller];
    if (c.takeTarget) {
      state.board[1][5] = kCaller;  // A5
      ++state.counts[kCaller];
    } else {
      play("B4", "B5", kCaller);
      ASSERT_EQ(state.board[1][6], kCaller);
    }
    door.console.clear();
    door.random.draws = 0;
    const long draws = searchDraws();

    const bool found = chooseComputerMove(door.door, state);

    // The move number advances even though the book move due was not played.
    EXPECT_EQ(state.computerMoveCount, 2);
    EXPECT_EQ(door.console.output(), kThinking);
    EXPECT_EQ(door.random.draws, draws);
    ASSERT_TRUE(found);
    EXPECT_TRUE(legalForComputer(state, state.currentMove)) << nameOf(state.currentMove);
  }
}

// The lone piece on A1 has each of its eight targets taken. The move number still rises from 4 to
// 5 and the notice is still shown, but the current move keeps its old value.
TEST_F(ChooseComputerMove, FindsNoneWhenItsOwnSearchFindsNothing) {
  state = stateFrom({"XOO....", "OOO....", "OOO....", ".......", ".......", ".......", "......."});
  state.computerMoveCount = 4;
  const Move before{2, 2, 3, 3};
  state.currentMove = before;

  EXPECT_FALSE(chooseComputerMove(door.door, state));

  EXPECT_EQ(state.computerMoveCount, 5);
  EXPECT_EQ(state.currentMove, before);
  EXPECT_EQ(door.console.output(), kThinking);
}
// Positions whose every move lies along a row or a column: the random drop may take
// them all, and must not make the side pass.
struct LineMovesOnly {
  const char* name;
  Diagram board;
  Side side;
  // How many moves there are when nothing is dropped.
  int moves;
};
const LineMovesOnly kLineMovesOnly[] = {
    {"caller's copies and jumps along an edge",
     {"O......", ".XX....", ".XX....", ".......", ".......", ".......", "......."},
     kCaller,
     4},
    {"full board but one square",
     {"O.XXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX"},
     kCaller,
     1},
    {"computer's copies and jumps along an edge",
     {"......X", "....OO.", "....OO.", ".......", ".......", ".......", "......."},
     kOpponent,
     4},
    {"computer on a full board but one square",
     {"OOOOOOO", "OOOOOOO", "OOOOOOO", "OOOOOOO", "OOOOOOO", "OOOOOOX", "OOOOOO."},
     kOpponent,
     1},
};

// Three searches of the same position: with the drop nothing is left, without it the moves are
// there, and the combined one must give the full list although its draws still drop everything.
TEST_F(FindMoves, WhetherASideCanMoveDoesNotDependOnTheDraws) {
  random.script({kDrop});
  for (const LineMovesOnly& c : kLineMovesOnly) {
    SCOPED_TRACE(c.name);
    GameState state = stateFrom(c.board);
    EXPECT_EQ(search(state, c.side), 0) << "the drop should take every move here";
    const long draws = random.draws;
    EXPECT_EQ(findEveryMove(state, c.side, fixedScanOrder()), c.moves);
    EXPECT_EQ(random.draws, draws) << "a search without the drop draws nothing";
    // Cleared because the search before it has set a move; otherwise the checks below could pass
    // on that older one.
    state.currentMove = Move{};
    EXPECT_EQ(findMovesOfSideThatCanMove(state, c.side, fixedScanOrder(), random), c.moves);
    const Move move = state.currentMove;
    EXPECT_EQ(state.board[move.fromRow][move.fromColumn], c.side) << nameOf(move);
    EXPECT_EQ(state.board[move.toRow][move.toColumn], kEmpty) << nameOf(move);
  }
}

// The second try without the drop must not turn a real pass into a move: the piece on A1 is boxed
// in by eight pieces.
TEST_F(FindMoves, SideThatCannotMoveStillFindsNothingWithoutTheDrop) {
  GameState state =
      stateFrom({"XOO....", "OOO....", "OOO....", ".......", ".......", ".......", "......."});
  EXPECT_EQ(findEveryMove(state, kOpponent, fixedScanOrder()), 0);
  EXPECT_EQ(findMovesOfSideThatCanMove(state, kOpponent, fixedScanOrder(), random), 0);
}

TEST(SearchComputerMove, FindsAMoveAlongALineWhenTheDrawsDropThemAll) {
  for (const LineMovesOnly& c : kLineMovesOnly) {
    // searchComputerMove moves for side 2, so the caller's positions do not apply.
    if (c.side != kOpponent) continue;
    SCOPED_TRACE(c.name);
    testing::ScriptedRandom random;
    // The same 0 also serves the two order draws and picks row 4 of both tables, so this search
    // runs backwards.
    random.script({kDrop});
    GameState state = stateFrom(c.board);
    ASSERT_TRUE(searchComputerMove(state, random));
    EXPECT_EQ(state.board[state.currentMove.toRow][state.currentMove.toColumn], kEmpty);
  }
}

}  // namespace
}  // namespace gax::game
