/*
 * Draws the game on the caller's terminal: the grid goes out line by line, then pieces, scores and
 * messages are placed at the positions GameLayout gives. drawBoard clears the screen and puts down
 * no pieces, so it has to come before everything else. The show methods implement MoveNotices;
 * LinkedGame hands its screen to applyMove so that a move is animated through them. The game state
 * is only read here, and what the constructor was given about side 2 decides the score labels.
 */
#include "game/game_screen.h"

#include <optional>
#include <string>

#include "door/drop_text.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "door/text_display.h"
#include "game/game_layout.h"

namespace gax::game {

namespace {

using door::ansi::kBlueOnCyan;
using door::ansi::kClearScreen;
using door::ansi::kGreen;
using door::ansi::kRed;
using door::ansi::kWhite;
using door::ansi::kWhiteOnBlue;
using door::ansi::kYellow;

constexpr std::string_view kRule = "  ----------------------------- ";
constexpr std::string_view kRowSeparator = " : ";
// Four characters, as many as the row letter and kRowSeparator take together. Column c of the
// board therefore starts at screen column 4c + 1, where kColumnNumbers has its digit: 5 for column
// 1, 29 for column 7.
constexpr std::string_view kEmptyCell = "  : ";
constexpr std::string_view kColumnNumbers = "    1   2   3   4   5   6   7   ";

constexpr door::CursorSequence kScoreCursor = door::cursorTo(GameLayout::kScoreLines);
constexpr std::string_view kCallerLabel = "Score  ";
// This label and the sysop's include the padding and the bracket, so that the bracket falls where
// a named line has it: 7 for the label, 16 for the name field, a blank, then the bracket in column
// 25.
constexpr std::string_view kComputerLabel = "       Computer         (";
constexpr std::string_view kSysopLabel = "       SysOp            (";
// Side 2 in a game between two callers: its name follows in the field of side 1's.
constexpr std::string_view kLinkedLabel = "       ";
// The trailing blanks wipe the last digit of a longer count drawn before; the sysop's
// alone are not in yellow.
constexpr std::string_view kNamedTrail = "     ";
constexpr std::string_view kComputerTrail = "    ";
constexpr std::string_view kSysopTrail = "   ";
constexpr std::size_t kNameWidth = 16;

constexpr door::CursorSequence kMessageRow = door::cursorTo(GameLayout::kMessageLine);
constexpr std::string_view kMoves = " Moves ";
// Wipes the end of a longer name's line drawn before.
constexpr std::string_view kMoveTrail = "      ";

constexpr int kBlinkCount = 5;

constexpr std::string_view kBell = "\a";

// Cuts or pads to exactly kNameWidth, which keeps the bracket and the count in place: a name of 20
// characters loses 4, one of 6 gains 10 blanks.
std::string nameInField(const std::string& name) {
  std::string field = name.substr(0, kNameWidth);
  field.resize(kNameWidth, ' ');
  return field;
}

}  // namespace

// 7 gives " 7" and -3 gives "-3", so the first digit keeps its column and a longer number grows to
// the right.
std::string numberWithSign(int value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

// Row 2, column 5 gives the characters 66 and 53, "B5". Nothing is checked here, so the caller
// must pass 1 to 7 for both.
std::string squareName(int row, int column) {
  return {rowLetter(row), columnDigit(column)};
}

void GameScreen::drawBoard() {
  const door::ScreenStrings& strings = door_.strings;
  std::string clear = strings.ansiNormal;
  clear += kWhiteOnBlue;
  clear += kClearScreen;
  door::sendLine(door_, clear);
  door::formFeedRemote(door_);
  door::sendLine(door_, kWhiteOnBlue);
  door::sendLine(door_, kRule);
  // The rows rely on the cursor moving down line by line; a line added or dropped above them would
  // shift the grid away from the squares GameLayout::square gives.
  for (int row = 1; row <= kBoardSize; ++row) {
    std::string label(kBlueOnCyan);
    label += rowLetter(row);
    label += strings.ansiNormal;
    label += kRowSeparator;
    door::sendText(door_, label);
    for (int column = 1; column <= kBoardSize; ++column) door::sendText(door_, kEmptyCell);
    door::sendLine(door_, "");
  }
  door::sendLine(door_, kRule);
  std::string numbers(kBlueOnCyan);
  numbers += kColumnNumbers;
  numbers += strings.ansiNormal;
  door::sendLine(door_, numbers);
  door::sendLine(door_, "");
  door::sendLine(door_, "");
}

// One side's score line: its label, the name in its field where a person plays it, and
// the trailing blanks.
struct GameScreen::ScoreLine {
  std::string_view label;
  std::optional<std::string> name;
  std::string_view trail = kNamedTrail;
  bool trailInYellow = true;
};

void GameScreen::drawScore(const GameState& state) {
  const door::ScreenStrings& strings = door_.strings;
  std::string start = strings.ansiNormal;
  start += kScoreCursor;
  start += kWhite;
  door::sendText(door_, start);
  for (Side side : {kCaller, kOpponent}) {
    const ScoreLine score = scoreLine(side);
    std::string line(score.label);
    if (score.name) {
      line += kYellow;
      line += nameInField(*score.name);
      line += " (";
    }
    line += strings.pieceGlyph[side];
    line += kYellow;
    line += "):";
    line += kGreen;
    line += numberWithSign(state.counts[side]);
    if (score.trailInYellow) line += kYellow;
    line += score.trail;
    door::sendLine(door_, line);
  }
}

// A person's line names them; the computer's and the sysop's labels hold their own.
GameScreen::ScoreLine GameScreen::scoreLine(Side side) const {
  // Tested first because the linked constructor sets opponent_ to Computer; without this, side 2
  // would get the computer's label.
  if (linked_) {
    if (side == kCaller) return {kCallerLabel, door::printableText(linked_->sideOneName)};
    return {kLinkedLabel, door::printableText(linked_->sideTwoName)};
  }
  if (side == kCaller) return {kCallerLabel, door_.session.userName};
  if (opponent_ == OpponentKind::Computer) return {kComputerLabel, std::nullopt, kComputerTrail};
  return {kSysopLabel, std::nullopt, kSysopTrail, false};
}

void GameScreen::showMove(std::string_view mover, const Move& move) {
  std::string colours(kMessageRow);
  colours += kRed;
  colours += door_.strings.ansiBold;
  door::sendText(door_, colours);
  std::string line(mover);
  line += kMoves;
  line += squareName(move.fromRow, move.fromColumn);
  line += ' ';
  line += squareName(move.toRow, move.toColumn);
  line += kMoveTrail;
  door::sendLine(door_, line);
}

void GameScreen::moveCursor(int row, int column, std::string_view text) {
  std::string bytes(door::cursorTo(GameLayout::square(row, column)));
  bytes += text;
  door::sendText(door_, bytes);
}

// Each round erases and then redraws, so the square ends up showing the glyph of `side` whatever
// it showed before. showConversion relies on this to change a piece's owner on the screen.
void GameScreen::blinkSquare(int row, int column, Side side) {
  for (int blink = 0; blink < kBlinkCount; ++blink) {
    moveCursor(row, column, " ");
    moveCursor(row, column, door_.strings.pieceGlyph[side]);
  }
}

void GameScreen::beep() {
  const door::DoorSession& session = door_.session;
  if (!session.soundOn) return;
  if (!session.localMode) {
    // The caller's terminal beeps; the sysop hears nothing.
    door::sendToCallerThenWaitASecond(door_, kBell);
    return;
  }
  // Under a board program the sysop's console stays quiet.
  if (!session.dropFileOptionGiven()) door_.devices.console.write(kBell);
}

void GameScreen::showEmptied(int row, int column) {
  moveCursor(row, column, " ");
}

// The glyph is drawn for every kind of move; a copy also blinks here and beeps in showMoveEnd.
void GameScreen::showArrival(int row, int column, Side side, MoveKind kind) {
  moveCursor(row, column, door_.strings.pieceGlyph[side]);
  if (kind == MoveKind::Copy) blinkSquare(row, column, side);
}

void GameScreen::showConversion(int row, int column, Side side) {
  blinkSquare(row, column, side);
  beep();
}

void GameScreen::showMoveEnd(int /*row*/, int /*column*/, Side /*side*/, MoveKind kind) {
  if (kind == MoveKind::Copy) beep();
}

}  // namespace gax::game
