#include "game/computer_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "door/output.h"
#include "door/screen_strings.h"
#include "game/game_layout.h"
#include "game/rules.h"

namespace gax::game {

namespace {

// --- Counting loops -------------------------------------------------------------------------

bool loopGoesOn(const CountingLoop& loop, int value) {
  return loop.step < 0 ? value >= loop.end : value <= loop.end;
}

int loopNext(const CountingLoop& loop, int value) {
  // A loop that does not move would never end: it takes its start value once.
  if (loop.step == 0) return loop.end + 1;
  return value + loop.step;
}

// --- Scoring --------------------------------------------------------------------------------

// A move along a row or a column is dropped when 3u, rounded to nearest, is at most 1:
// half the time.
constexpr double kDropScale = 3.0;
constexpr double kHighestDroppedDraw = 1.0;

bool dropped(double u, int columnOffset, int rowOffset) {
  const bool alongLine = columnOffset == 0 || rowOffset == 0;
  // std::rint rounds half to even in the default rounding mode, which the program keeps
  // (and, unlike nearbyint, it is one instruction rather than a call to the maths library).
  return alongLine && std::rint(kDropScale * u) <= kHighestDroppedDraw;
}

// How many squares of the 3 x 3 block centred on the square hold `side`.
int countAround(const Board& board, int row, int column, Side side) {
  const int lastRow = std::min(row + 1, kBoardSize);
  const int lastColumn = std::min(column + 1, kBoardSize);
  int count = 0;
  for (int aroundRow = std::max(row - 1, 1); aroundRow <= lastRow; ++aroundRow) {
    for (int aroundColumn = std::max(column - 1, 1); aroundColumn <= lastColumn; ++aroundColumn) {
      if (board[aroundRow][aroundColumn] == side) ++count;
    }
  }
  return count;
}

constexpr float kCopyLength = 1.0F;
constexpr float kShortestJump = 2.0F;
constexpr int kCopyBonus = 1;

// A copy gains its new piece; a jump gives up the support of the side's own pieces
// around its source (`ownAroundSource`, the moving piece included).
int scoreOf(const Board& board, const Move& move, Side side, int ownAroundSource) {
  int score = countAround(board, move.toRow, move.toColumn, otherSide(side));
  const float length = moveLength(move);
  if (std::floor(length) == kCopyLength) score += kCopyBonus;
  if (length >= kShortestJump) score -= ownAroundSource;
  return score;
}

// --- The candidate list ---------------------------------------------------------------------

void store(CandidateList& list, int entry, const Move& move, int score) {
  list.fromRow[entry] = move.fromRow;
  list.fromColumn[entry] = move.fromColumn;
  list.toRow[entry] = move.toRow;
  list.toColumn[entry] = move.toColumn;
  list.score[entry] = static_cast<std::int16_t>(score);
}

Move entryMove(const CandidateList& list, int entry) {
  return Move{list.fromRow[entry], list.fromColumn[entry], list.toRow[entry], list.toColumn[entry]};
}

void exchange(CandidateList& list, int first, int second) {
  std::swap(list.fromRow[first], list.fromRow[second]);
  std::swap(list.fromColumn[first], list.fromColumn[second]);
  std::swap(list.toRow[first], list.toRow[second]);
  std::swap(list.toColumn[first], list.toColumn[second]);
  std::swap(list.score[first], list.score[second]);
}

// Exchanges only for a strictly higher score, so that of equal best scores the move
// found first in the scan order comes to entry 1.
void sortByScore(CandidateList& list, int count) {
  for (int first = 1; first < count; ++first) {
    for (int later = first + 1; later <= count; ++later) {
      if (list.score[first] < list.score[later]) exchange(list, first, later);
    }
  }
}

// Adds the moves of the piece on (row, column) from entry count + 1 on; returns the new count.
// Without `random`, no move is dropped and nothing is drawn.
int addMovesOfPiece(GameState& state, Side side, int row, int column, const ScanOrder& order,
                    platform::RandomSource* random, int count) {
  const int ownAroundSource = countAround(state.board, row, column, side);
  const CountingLoop& columnOffsets = order.columnOffsets;
  const CountingLoop& rowOffsets = order.rowOffsets;
  for (int dc = columnOffsets.start; loopGoesOn(columnOffsets, dc);
       dc = loopNext(columnOffsets, dc)) {
    for (int dr = rowOffsets.start; loopGoesOn(rowOffsets, dr); dr = loopNext(rowOffsets, dr)) {
      // Every offset costs one draw, whatever follows, so the draws of a search do not
      // depend on the position.
      if (random != nullptr && dropped(random->next(), dc, dr)) continue;
      const int toRow = row + dr;
      const int toColumn = column + dc;
      if (!onBoard(toRow, toColumn) || state.board[toRow][toColumn] != kEmpty) continue;
      // The capacity holds every move within two rows and columns; a wider scan order
      // must not write past it.
      if (count == kCandidateCapacity) continue;
      const Move move{static_cast<std::int16_t>(row), static_cast<std::int16_t>(column),
                      static_cast<std::int16_t>(toRow), static_cast<std::int16_t>(toColumn)};
      ++count;
      store(state.candidates, count, move, scoreOf(state.board, move, side, ownAroundSource));
    }
  }
  return count;
}

// --- The computer's own orders and its book -------------------------------------------------

constexpr CountingLoop kOffsetsUp{-2, 2, 1};
constexpr CountingLoop kOffsetsDown{2, -2, -1};
constexpr CountingLoop kLinesUp{1, kBoardSize, 1};
constexpr CountingLoop kLinesDown{kBoardSize, 1, -1};

struct OffsetOrder {
  CountingLoop columnOffsets;
  CountingLoop rowOffsets;
};
struct SquareOrder {
  CountingLoop rows;
  CountingLoop columns;
};

// Indexed by table row; [0] unused.
constexpr std::array<OffsetOrder, kOrderTableRows + 1> kOffsetOrders{
    {{kOffsetsUp, kOffsetsUp},
     {kOffsetsUp, kOffsetsUp},
     {kOffsetsDown, kOffsetsUp},
     {kOffsetsUp, kOffsetsDown},
     {kOffsetsDown, kOffsetsDown}}};
constexpr std::array<SquareOrder, kOrderTableRows + 1> kSquareOrders{{{kLinesUp, kLinesUp},
                                                                      {kLinesUp, kLinesUp},
                                                                      {kLinesUp, kLinesDown},
                                                                      {kLinesDown, kLinesUp},
                                                                      {kLinesDown, kLinesDown}}};

constexpr float kRowScale = 5.0F;

// Indexed by opening line and move number; [0] unused in both.
constexpr Move kNoMove{};
constexpr std::array<std::array<Move, kBookMoves + 1>, kOpeningLines + 1> kOpeningBook{{
    {kNoMove, kNoMove, kNoMove},
    {kNoMove, Move{1, 7, 1, 6}, Move{1, 6, 1, 5}},  // A7-A6, A6-A5
    {kNoMove, Move{7, 1, 6, 1}, Move{6, 1, 5, 1}},  // G1-F1, F1-E1
    {kNoMove, Move{1, 7, 2, 7}, Move{2, 7, 3, 7}},  // A7-B7, B7-C7
}};

constexpr Side kComputer = kOpponent;
constexpr std::string_view kThinking = "Thinking...           ";

void showThinking(door::DoorContext& door) {
  std::string notice(door::cursorTo(GameLayout::kMessageLine));
  notice += door::ansi::kBlinkingRed;
  notice += kThinking;
  notice += door.strings.ansiNormal;
  door::sendText(door, notice);
}

std::int16_t listMoves(GameState& state, Side side, const ScanOrder& order,
                       platform::RandomSource* random) {
  int count = 0;
  for (int row = order.rows.start; loopGoesOn(order.rows, row); row = loopNext(order.rows, row)) {
    for (int column = order.columns.start; loopGoesOn(order.columns, column);
         column = loopNext(order.columns, column)) {
      if (!onBoard(row, column) || state.board[row][column] != side) continue;
      count = addMovesOfPiece(state, side, row, column, order, random, count);
    }
  }
  state.candidates.count = static_cast<std::int16_t>(count);
  if (count == 0) return 0;
  sortByScore(state.candidates, count);
  state.currentMove = entryMove(state.candidates, 1);
  return state.candidates.count;
}

}  // namespace

ScanOrder fixedScanOrder() {
  return ScanOrder{kLinesUp, kLinesUp, kOffsetsUp, kOffsetsUp};
}

std::int16_t findMoves(GameState& state, Side side, const ScanOrder& order,
                       platform::RandomSource& random) {
  return listMoves(state, side, order, &random);
}

std::int16_t findEveryMove(GameState& state, Side side, const ScanOrder& order) {
  return listMoves(state, side, order, nullptr);
}

std::int16_t findMovesOfSideThatCanMove(GameState& state, Side side, const ScanOrder& order,
                                        platform::RandomSource& random) {
  const std::int16_t found = findMoves(state, side, order, random);
  // The random drop serves variety only: it must never make a side that can move pass.
  if (found > 0) return found;
  return findEveryMove(state, side, order);
}

int orderTableRow(double u) {
  // Compared as it stands, 5u would almost never equal 1, 2 or 3 and row 4 would be
  // taken nearly always; truncated, every row occurs (row 4 for 0 and 4), so the order
  // really does break ties between moves of equal score at random.
  const auto whole = static_cast<int>(std::floor(kRowScale * static_cast<float>(u)));
  return whole >= 1 && whole < kOrderTableRows ? whole : kOrderTableRows;
}

ScanOrder drawScanOrder(platform::RandomSource& random) {
  const OffsetOrder& offsets = kOffsetOrders[orderTableRow(random.next())];
  const SquareOrder& squares = kSquareOrders[orderTableRow(random.next())];
  return ScanOrder{squares.rows, squares.columns, offsets.columnOffsets, offsets.rowOffsets};
}

std::optional<Move> bookMove(int line, int moveNumber) {
  if (line < 1 || line > kOpeningLines || moveNumber < 1 || moveNumber > kBookMoves) {
    return std::nullopt;
  }
  return kOpeningBook[line][moveNumber];
}

std::optional<Move> playableBookMove(const GameState& state) {
  const std::optional<Move> move = bookMove(state.openingLine, state.computerMoveCount);
  if (!move) return std::nullopt;
  // The caller's replies can take the second move's squares; playing it then would put a
  // piece down without a source or overwrite one of the caller's.
  const bool fromHoldsComputer = state.board[move->fromRow][move->fromColumn] == kComputer;
  const bool toIsEmpty = state.board[move->toRow][move->toColumn] == kEmpty;
  if (!fromHoldsComputer || !toIsEmpty) return std::nullopt;
  return move;
}

bool searchComputerMove(GameState& state, platform::RandomSource& random) {
  state.scanOrder = drawScanOrder(random);
  return findMovesOfSideThatCanMove(state, kComputer, state.scanOrder, random) > 0;
}

bool chooseComputerMove(door::DoorContext& door, GameState& state) {
  ++state.computerMoveCount;
  if (const std::optional<Move> move = playableBookMove(state)) {
    state.currentMove = *move;
    return true;
  }
  // A book move that the board no longer allows is replaced by a search, as on later
  // turns: the computer still plays a legal move of its own choosing.
  showThinking(door);
  return searchComputerMove(state, door.devices.random);
}

}  // namespace gax::game
