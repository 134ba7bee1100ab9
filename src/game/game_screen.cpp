#include "game/game_screen.h"

#include <string>

#include "door/drop_text.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "game/game_layout.h"
#include "platform/text/printable_text.h"

namespace gax::game {

namespace {

using door::ansi::kBlueOnCyan;
using door::ansi::kClearScreen;
using door::ansi::kGreen;
using door::ansi::kWhite;
using door::ansi::kWhiteOnBlue;
using door::ansi::kYellow;

constexpr std::string_view kRule = "  ----------------------------- ";
constexpr std::string_view kRowSeparator = " : ";
constexpr std::string_view kEmptyCell = "  : ";
constexpr std::string_view kColumnNumbers = "    1   2   3   4   5   6   7   ";

constexpr door::CursorSequence kScoreCursor = door::cursorTo(GameLayout::kScoreLines);
constexpr std::string_view kCallerLabel = "Score  ";
constexpr std::string_view kComputerLabel = "       Computer         (";
constexpr std::string_view kSysopLabel = "       SysOp            (";
// Side 2 in a game between two callers: its name follows in the field of side 1's.
constexpr std::string_view kLinkedLabel = "       ";
// The trailing blanks wipe the last digit of a longer count drawn before; the caller's
// and the computer's are in yellow.
constexpr std::string_view kCallerTrail = "     ";
constexpr std::string_view kComputerTrail = "    ";
constexpr std::string_view kSysopTrail = "   ";
constexpr std::size_t kNameWidth = 16;

constexpr int kBlinkCount = 5;

constexpr std::string_view kBell = "\a";

std::string nameInField(const std::string& name) {
  std::string field = name.substr(0, kNameWidth);
  field.resize(kNameWidth, ' ');
  return field;
}

}  // namespace

std::string numberWithSign(int value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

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

void GameScreen::drawScore(const GameState& state) {
  if (linked_) {
    drawLinkedScore(state);
    return;
  }
  const door::ScreenStrings& strings = door_.strings;
  std::string start = strings.ansiNormal;
  start += kScoreCursor;
  start += kWhite;
  door::sendText(door_, start);

  std::string caller(kCallerLabel);
  caller += kYellow;
  caller += nameInField(door_.session.userName);
  caller += " (";
  caller += strings.pieceGlyph[kCaller];
  caller += kYellow;
  caller += "):";
  caller += kGreen;
  caller += numberWithSign(state.counts[kCaller]);
  caller += kYellow;
  caller += kCallerTrail;
  door::sendLine(door_, caller);

  const bool computer = opponent_ == OpponentKind::Computer;
  std::string opponent(computer ? kComputerLabel : kSysopLabel);
  opponent += strings.pieceGlyph[kOpponent];
  opponent += kYellow;
  opponent += "):";
  opponent += kGreen;
  opponent += numberWithSign(state.counts[kOpponent]);
  if (computer) {
    opponent += kYellow;
    opponent += kComputerTrail;
  } else {
    opponent += kSysopTrail;
  }
  door::sendLine(door_, opponent);
}

// The same two lines, each with a caller's name and glyph.
void GameScreen::drawLinkedScore(const GameState& state) {
  const door::ScreenStrings& strings = door_.strings;
  std::string start = strings.ansiNormal;
  start += kScoreCursor;
  start += kWhite;
  door::sendText(door_, start);
  const std::string_view labels[] = {kCallerLabel, kLinkedLabel};
  const std::string* names[] = {&linked_->sideOneName, &linked_->sideTwoName};
  for (Side side : {kCaller, kOpponent}) {
    std::string line(labels[side - 1]);
    line += kYellow;
    line += nameInField(platform::text::printableText(*names[side - 1]));
    line += " (";
    line += strings.pieceGlyph[side];
    line += kYellow;
    line += "):";
    line += kGreen;
    line += numberWithSign(state.counts[side]);
    line += kYellow;
    line += kCallerTrail;
    door::sendLine(door_, line);
  }
}

void GameScreen::moveCursor(int row, int column, std::string_view text) {
  std::string bytes(door::cursorTo(GameLayout::square(row, column)));
  bytes += text;
  door::sendText(door_, bytes);
}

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
    door::sendRaw(door_, kBell);
    return;
  }
  // Under a board program the sysop's console stays quiet.
  if (!session.dropFileOptionGiven()) door_.devices.console.write(kBell);
}

void GameScreen::showEmptied(int row, int column) {
  moveCursor(row, column, " ");
}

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
