#include "game/game_screen.h"

#include <string>

#include "door/output.h"

namespace gax::game {

namespace {

constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kFrameColours = "\x1b[44;37m";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kLabelColours = "\x1b[46;34m";  // blue on cyan
constexpr std::string_view kRule = "  ----------------------------- ";
constexpr std::string_view kRowSeparator = " : ";
constexpr std::string_view kEmptyCell = "  : ";
constexpr std::string_view kColumnNumbers = "    1   2   3   4   5   6   7   ";

constexpr std::string_view kScoreCursor = "\x1b[13;1H";
constexpr std::string_view kWhite = "\x1b[37m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCallerLabel = "Score  ";
constexpr std::string_view kComputerLabel = "       Computer         (";
constexpr std::string_view kSysopLabel = "       SysOp            (";
// The trailing blanks wipe the last digit of a longer count drawn before.
constexpr std::string_view kCallerTrail = "\x1b[33m     ";
constexpr std::string_view kComputerTrail = "\x1b[33m    ";
constexpr std::string_view kSysopTrail = "   ";
constexpr std::size_t kNameWidth = 16;

constexpr int kFirstBoardScreenRow = 3;  // screen row = board row + 3
constexpr int kCellWidth = 4;            // screen column = 4 x board column + 1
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
  clear += kFrameColours;
  clear += kClearScreen;
  door::sendLine(door_, clear);
  door::formFeedRemote(door_);
  door::sendLine(door_, kFrameColours);
  door::sendLine(door_, kRule);
  for (int row = 1; row <= kBoardSize; ++row) {
    std::string label(kLabelColours);
    label += rowLetter(row);
    label += strings.ansiNormal;
    label += kRowSeparator;
    door::sendText(door_, label);
    for (int column = 1; column <= kBoardSize; ++column) door::sendText(door_, kEmptyCell);
    door::sendLine(door_, "");
  }
  door::sendLine(door_, kRule);
  std::string numbers(kLabelColours);
  numbers += kColumnNumbers;
  numbers += strings.ansiNormal;
  door::sendLine(door_, numbers);
  door::sendLine(door_, "");
  door::sendLine(door_, "");
}

void GameScreen::drawScore(const GameState& state) {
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
  caller += kCallerTrail;
  door::sendLine(door_, caller);

  const bool computer = opponent_ == OpponentKind::Computer;
  std::string opponent(computer ? kComputerLabel : kSysopLabel);
  opponent += strings.pieceGlyph[kOpponent];
  opponent += kYellow;
  opponent += "):";
  opponent += kGreen;
  opponent += numberWithSign(state.counts[kOpponent]);
  opponent += computer ? kComputerTrail : kSysopTrail;
  door::sendLine(door_, opponent);
}

void GameScreen::moveCursor(int row, int column, std::string_view text) {
  std::string bytes(kEsc);
  bytes += '[';
  bytes += std::to_string(row + kFirstBoardScreenRow);
  bytes += ';';
  bytes += std::to_string(kCellWidth * column + 1);
  bytes += 'H';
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
