/*
 * Plays one game between the caller and either the computer or the sysop. playGame seeds the
 * random source, prepares the state and the screen and hands both to playTurns, which alternates
 * callerTurn and opponentTurn until one of them reports GameOver; endGame then shows who won. The
 * turns share GameState: each stores how many moves its side found, and a lack of moves ends the
 * game only when both numbers are zero. A move is first placed in currentMove, by picking or by
 * search, and then carried out by makeMove.
 */
#include "game/turn_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "door/output.h"
#include "door/screen_strings.h"
#include "door/text_display.h"
#include "game/computer_player.h"
#include "game/game_layout.h"
#include "game/move_entry.h"
#include "game/rules.h"

namespace gax::game {

namespace {

constexpr door::CursorSequence kCantMoveRow = door::cursorTo(GameLayout::kCantMoveNotice);
constexpr std::string_view kCantMove = "You Can't Move.                       ";
constexpr door::CursorSequence kMessageRow = door::cursorTo(GameLayout::kMessageLine);
constexpr std::string_view kComputerName = "Computer";
constexpr std::string_view kCallerWon = "Great Game! You Won! ...";
constexpr std::string_view kComputerWon = "The Computer WINS! ...";
constexpr std::string_view kSysopWon = "The SysOp WINS! ...";

struct StartingPiece {
  int row;
  int column;
  Side side;
};
// In the order they are drawn.
constexpr std::array<StartingPiece, 4> kStartingPieces{{
    {1, 1, kCaller},                    // A1
    {kBoardSize, kBoardSize, kCaller},  // G7
    {1, kBoardSize, kOpponent},         // A7
    {kBoardSize, 1, kOpponent},         // G1
}};

// Continue covers a passed turn as well as a made move; GameOver covers a quit as well as a
// finished game.
enum class TurnEnd { Continue, GameOver };

using PickFunction = PickResult (*)(door::DoorContext&, GameState&, std::string_view, Side);

// Each of the book's lines with the same chance.
std::int16_t drawOpeningLine(platform::RandomSource& random) {
  const int line = static_cast<int>(std::floor(kOpeningLines * random.next() + 1));
  return static_cast<std::int16_t>(std::clamp(line, 1, kOpeningLines));
}

// Whether `side` can move; its best move becomes the hint of its turn.
std::int16_t searchSide(door::DoorContext& door, GameState& state, Side side) {
  state.scanOrder = fixedScanOrder();
  const std::int16_t found =
      findMovesOfSideThatCanMove(state, side, state.scanOrder, door.devices.random);
  // When nothing is found, hintMove keeps what it held before.
  if (found > 0) state.hintMove = state.currentMove;
  return found;
}

// A person's move, square by square, into currentMove. A restart and a move that
// reaches too far both start again at the from-square, without a word. False on a quit.
bool enterMove(door::DoorContext& door, GameState& state, PickFunction pick, Side mover) {
  while (true) {
    const PickResult from = pick(door, state, kPickFrom, mover);
    if (from.kind == PickResult::Kind::Quit) return false;
    if (from.kind == PickResult::Kind::Restart) continue;
    // This overwrites the move that searchSide left in currentMove; the hint is unaffected because
    // it was copied to hintMove.
    state.currentMove.fromRow = from.row;
    state.currentMove.fromColumn = from.column;

    const PickResult to = pick(door, state, kPickTo, kEmpty);
    if (to.kind == PickResult::Kind::Quit) return false;
    if (to.kind == PickResult::Kind::Restart) continue;
    state.currentMove.toRow = to.row;
    state.currentMove.toColumn = to.column;

    // Two rows and two columns away is about 2.83 and passes; three squares along a row is 3.0 and
    // sends the player back to the from-square.
    if (moveLength(state.currentMove) <= kLongestMove) return true;
  }
}

// applyMove checks nothing, so currentMove must already be legal for the mover. The score is drawn
// afterwards because conversions change the counts.
void makeMove(GameState& state, GameScreen& screen, Side mover) {
  applyMove(state, state.currentMove, mover, screen);
  screen.drawScore(state);
}

TurnEnd callerTurn(door::DoorContext& door, GameState& state, GameScreen& screen) {
  if (countsEndGame(state.counts)) return TurnEnd::GameOver;
  state.sideOneMoves = searchSide(door, state, kCaller);
  // sideTwoMoves is still the number from the opponent's last turn, or the 1 that playGame set
  // before the first one.
  if (state.sideOneMoves == 0 && state.sideTwoMoves == 0) return TurnEnd::GameOver;
  if (state.sideOneMoves == 0) {
    std::string notice(kCantMoveRow);
    notice += kCantMove;
    door::sendText(door, notice);
    return TurnEnd::Continue;
  }
  // A quit takes the same way out as a finished game, so endGame still announces a winner from the
  // counts at that moment.
  if (!enterMove(door, state, pickSquare, kCaller)) return TurnEnd::GameOver;
  makeMove(state, screen, kCaller);
  return TurnEnd::Continue;
}

TurnEnd opponentTurn(door::DoorContext& door, GameState& state, GameScreen& screen,
                     OpponentKind opponent) {
  if (countsEndGame(state.counts)) return TurnEnd::GameOver;
  state.sideTwoMoves = searchSide(door, state, kOpponent);
  if (state.sideOneMoves == 0 && state.sideTwoMoves == 0) return TurnEnd::GameOver;
  // Unlike the caller, an opponent who cannot move passes without a notice.
  if (state.sideTwoMoves == 0) return TurnEnd::Continue;
  if (opponent == OpponentKind::Sysop) {
    if (!enterMove(door, state, pickSysopSquare, kOpponent)) return TurnEnd::GameOver;
  } else {
    // A computer search that finds nothing passes the turn.
    if (!chooseComputerMove(door, state)) return TurnEnd::Continue;
    // The move is announced before makeMove changes the board.
    screen.showMove(kComputerName, state.currentMove);
  }
  makeMove(state, screen, kOpponent);
  return TurnEnd::Continue;
}

// Draws from kStartingPieces and not from the state, so a change to the opening position in
// setUpBoard has to be made in that table too.
void drawStartingPieces(door::DoorContext& door, GameScreen& screen) {
  for (const StartingPiece& piece : kStartingPieces) {
    screen.moveCursor(piece.row, piece.column, door.strings.pieceGlyph[piece.side]);
  }
}

}  // namespace

std::int16_t startGame(door::DoorContext& door, OpponentKind opponent) {
  return playGame(door, opponent).callerCount;
}

GameResult playGame(door::DoorContext& door, OpponentKind opponent) {
  GameState state;  // fresh: no hints used, empty candidate lists
  state.hintsUsed = 0;
  // Seeding has to come before the opening line is drawn, or the draw would not depend on the
  // clock.
  door.devices.random.seed(static_cast<std::uint32_t>(door.devices.clock.secondsSinceMidnight()));
  state.openingLine = drawOpeningLine(door.devices.random);
  state.computerMoveCount = 0;
  setUpBoard(state);

  GameScreen screen(door, opponent);
  screen.drawBoard();
  drawStartingPieces(door, screen);
  screen.drawScore(state);
  // Neither side has been searched yet. A zero here for side 2 would let the caller's first turn
  // end the game if that search found nothing.
  state.sideOneMoves = 1;
  state.sideTwoMoves = 1;
  playTurns(door, state, screen, opponent);
  return GameResult{state.counts[kCaller], state.counts[kOpponent], opponent};
}

void playTurns(door::DoorContext& door, GameState& state, GameScreen& screen,
               OpponentKind opponent) {
  // The && keeps the opponent from moving once the caller's turn has ended the game. The body is
  // empty because the turns run in the condition.
  while (callerTurn(door, state, screen) == TurnEnd::Continue &&
         opponentTurn(door, state, screen, opponent) == TurnEnd::Continue) {
  }
  endGame(door, state, screen, opponent);
}

void endGame(door::DoorContext& door, const GameState& state, GameScreen& screen,
             OpponentKind opponent) {
  screen.drawScore(state);
  std::string colours(kMessageRow);
  colours += door.strings.ansiNormal;
  colours += door.strings.ansiBold;
  door::sendText(door, colours);
  // A tie goes to the opponent.
  std::string_view message = kCallerWon;
  // With 20 pieces each, the comparison holds and the opponent's message is sent.
  if (state.counts[kCaller] <= state.counts[kOpponent]) {
    message = opponent == OpponentKind::Computer ? kComputerWon : kSysopWon;
  }
  door::sendText(door, message);
}

}  // namespace gax::game
