/*
 * Plays games through startGame and playTurns on a test door and checks the bytes sent to the
 * console, the final position and the number returned. Where keys are needed, they come from a
 * keyboard double that answers the prompts it sees in the output. Expected output is built from
 * the escape strings below, while an AnsiScreen fed with the real output gives the board as a
 * person would see it. The TurnLoop tests skip the set-up and start playTurns from a drawn
 * position, to reach cases where a side has no move or just one.
 */
#include "game/turn_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/test_door.h"
#include "game/ansi_screen_support.h"
#include "game/computer_player.h"
#include "game/robot_caller_support.h"

namespace gax::game {
namespace {

using testing::AnsiScreen;
using testing::PromptedKeyboard;
using testing::RobotPlayer;
using testing::TestDoor;

// Output is compared byte for byte, so a changed order of escape codes fails these tests even when
// the screen looks the same. Both glyphs end with kNormal, which puts the colours back after the
// piece.
const std::string kNormal = "\x1b[0m\x1b[44m\x1b[37m";
const std::string kBold = "\x1b[1m";
const std::string kCallerGlyph = "\x1b[1m\x1b[33mO" + kNormal;
const std::string kOpponentGlyph = "\x1b[1m\x1b[31mX" + kNormal;
const std::string kResultRow = "\x1b[21;1H" + kNormal + kBold;
const std::string kCantMove = "\x1b[16;1HYou Can't Move.                       ";
const std::string kCallerFromPrompt = "- Your Move? [60] (FROM):    ";

int occurrences(const std::string& text, std::string_view part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::size_t> positionsOf(const std::string& text, std::string_view part) {
  std::vector<std::size_t> positions;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    positions.push_back(at);
  }
  return positions;
}

// An equal count goes to the opponent: 2 against 2 gives the computer's or the sysop's message.
std::string expectedResult(int caller, int opponent, OpponentKind kind) {
  if (caller > opponent) return "Great Game! You Won! ...";
  return kind == OpponentKind::Computer ? "The Computer WINS! ..." : "The SysOp WINS! ...";
}

// The frame, the four starting pieces in their order and the first score lines.
std::string expectedSetup(const std::string& opponentLabel, const std::string& opponentTrail) {
  std::string bytes = kNormal + "\x1b[44;37m\x1b[2J\r\n\x1b[44;37m\r\n";
  bytes += "  ----------------------------- \r\n";
  for (char letter : std::string_view("ABCDEFG")) {
    bytes +=
        "\x1b[46;34m" + std::string(1, letter) + kNormal + " :   :   :   :   :   :   :   : \r\n";
  }
  bytes += "  ----------------------------- \r\n";
  bytes += "\x1b[46;34m    1   2   3   4   5   6   7   " + kNormal + "\r\n\r\n\r\n";
  // Board row r, column c is drawn at screen row r + 3 and column 4c + 1: A1 goes to 4;5 and G7 to
  // 10;29. The caller's two corners come before the opponent's, and the exact comparison makes
  // that order count.
  bytes += "\x1b[4;5H" + kCallerGlyph + "\x1b[10;29H" + kCallerGlyph;
  bytes += "\x1b[4;29H" + kOpponentGlyph + "\x1b[10;5H" + kOpponentGlyph;
  bytes += kNormal + "\x1b[13;1H\x1b[37mScore  \x1b[33mTest Caller      (" + kCallerGlyph +
           "\x1b[33m):\x1b[32m 2\x1b[33m     \r\n";
  bytes += opponentLabel + kOpponentGlyph + "\x1b[33m):\x1b[32m 2" + opponentTrail + "\r\n";
  return bytes;
}

// These are built at program start, in the order of definition within this file, so they must stay
// below the string constants that expectedSetup uses.
const std::string kComputerSetup = expectedSetup("       Computer         (", "\x1b[33m    ");
const std::string kSysopSetup = expectedSetup("       SysOp            (", "   ");

// A position drawn as seven rows, A first: 'O' side 1, 'X' side 2, '.' empty.
GameState stateFrom(const std::array<std::string_view, kBoardSize>& rows) {
  GameState state;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      const char square = rows[row - 1][column - 1];
      const Side side = square == 'O' ? kCaller : square == 'X' ? kOpponent : kEmpty;
      state.board[row][column] = side;
      if (side != kEmpty) ++state.counts[side];
    }
  }
  // Both sides begin with a nonzero figure here; the loop works out its own, as
  // StuckOpponentPassesSilently finds sideTwoMoves at 0 afterwards.
  state.sideOneMoves = 1;
  state.sideTwoMoves = 1;
  state.computerMoveCount = kBookMoves;  // past the book
  return state;
}

// The count starts at offset 28, after 24 characters of label and the four of "(O):". std::stoi
// skips the leading space and stops at the trailing one, so " 2 " reads as 2.
void expectScoreLinesMatchBoard(const AnsiScreen& screen) {
  EXPECT_EQ(std::stoi(screen.rowText(13).substr(28, 3)), screen.piecesOf(kCaller));
  EXPECT_EQ(std::stoi(screen.rowText(14).substr(28, 3)), screen.piecesOf(kOpponent));
}

struct SeededGame {
  int secondOfMinute;  // the clock stands at 12:00 and this many seconds
  std::string_view firstBookMove;
  std::string_view secondBookMove;
};

class GameAgainstComputer : public ::testing::TestWithParam<SeededGame> {};

// startGame returns once the game is over, with the robot choosing the caller's moves from the
// screen inside readKey. The cases differ in the clock's seconds, which set the seed and with it
// the book's line, so both opening moves are known beforehand.
TEST_P(GameAgainstComputer, RobotCallerPlaysItThrough) {
  const SeededGame& game = GetParam();
  TestDoor t;
  t.clock.setTime(12, 0, game.secondOfMinute);
  RobotPlayer robot(t.console);
  door::DoorContext door = testing::doorWithKeyboard(t, robot);

  const std::int16_t returned = startGame(door, OpponentKind::Computer);
  // The robot reads the console when it is asked for a key, and the result is written after its
  // last key, so the rest must be read before the screen is compared.
  robot.catchUp();
  const std::string& output = t.console.output();

  // Noon is 12 * 3600 = 43200 seconds, so the case with 2 seconds expects the single seed 43202.
  EXPECT_EQ(t.random.seeds, std::vector<std::uint32_t>{43200U + game.secondOfMinute});
  EXPECT_TRUE(output.starts_with(kComputerSetup + "\x1b[16;1H"));
  ASSERT_TRUE(robot.firstPrompt().has_value());
  EXPECT_EQ(robot.firstPrompt()->piecesOf(kCaller), 2);
  EXPECT_EQ(robot.firstPrompt()->piecesOf(kOpponent), 2);
  EXPECT_EQ(robot.firstPrompt()->pieceAt(1, 7), kOpponent);
  EXPECT_EQ(robot.firstPrompt()->pieceAt(7, 7), kCaller);
  for (const std::string& fault : robot.faults()) ADD_FAILURE() << fault;

  // The book's line, then the computer's own searches behind "Thinking...".
  const std::vector<std::string>& moves = robot.computerMoves();
  ASSERT_GE(moves.size(), 3U);
  EXPECT_EQ(moves[0], game.firstBookMove);
  EXPECT_EQ(moves[1], game.secondBookMove);
  const std::vector<std::size_t> announced = positionsOf(output, "Computer Moves ");
  const std::size_t firstThinking = output.find("\x1b[21;1H\x1b[5;31mThinking...           ");
  // The first two moves come from the book without a search, so "Thinking..." must first appear
  // after the second announcement and before the third.
  EXPECT_GT(firstThinking, announced[1]);
  EXPECT_LT(firstThinking, announced[2]);
  EXPECT_NE(output.find("\x1b[21;1H\x1b[31m" + kBold + "Computer Moves " + moves[0] + "      \r\n"),
            std::string::npos);

  // The end: the count returned is the caller's pieces on the board shown.
  const AnsiScreen& screen = robot.screen();
  const int caller = screen.piecesOf(kCaller);
  const int opponent = screen.piecesOf(kOpponent);
  EXPECT_EQ(returned, caller);
  expectScoreLinesMatchBoard(screen);
  EXPECT_TRUE(
      output.ends_with(kResultRow + expectedResult(caller, opponent, OpponentKind::Computer)))
      << output.substr(output.size() - 200);
  // Keeps the test from passing on a game that ends after a few moves.
  EXPECT_GT(robot.movesTyped(), 10);
}

INSTANTIATE_TEST_SUITE_P(EachOpeningLine, GameAgainstComputer,
                         ::testing::Values(SeededGame{0, "A7 A6", "A6 A5"},
                                           SeededGame{1, "G1 F1", "F1 E1"},
                                           SeededGame{2, "A7 B7", "B7 C7"}));

TEST(GameAgainstSysop, RobotPlaysBothSidesThrough) {
  TestDoor t;
  RobotPlayer robot(t.console);
  door::DoorContext door = testing::doorWithKeyboard(t, robot);

  const std::int16_t returned = startGame(door, OpponentKind::Sysop);
  robot.catchUp();
  const std::string& output = t.console.output();

  EXPECT_TRUE(output.starts_with(kSysopSetup + "\x1b[16;1H"));
  for (const std::string& fault : robot.faults()) ADD_FAILURE() << fault;
  EXPECT_EQ(output.find("Computer"), std::string::npos);
  EXPECT_EQ(output.find("Thinking"), std::string::npos);
  // The same robot types for both sides, so more than ten prompts on each of rows 18 and 19 show
  // that the second side really was asked for its moves.
  EXPECT_GT(occurrences(output, "\x1b[18;1H" + kNormal + "\x1b[37mSysOp Move? (FROM):    "), 10);
  EXPECT_GT(occurrences(output, "\x1b[19;1H" + kNormal + "\x1b[37mSysOp Move? ( TO ):    "), 10);

  const AnsiScreen& screen = robot.screen();
  const int caller = screen.piecesOf(kCaller);
  const int opponent = screen.piecesOf(kOpponent);
  EXPECT_EQ(returned, caller);
  expectScoreLinesMatchBoard(screen);
  EXPECT_TRUE(output.ends_with(kResultRow + expectedResult(caller, opponent, OpponentKind::Sysop)));
}

TEST(GameQuit, AtTheFirstPromptTheOpponentWinsTwoAllAndTwoIsReturned) {
  struct Case {
    OpponentKind opponent;
    std::string_view message;
  };
  const Case cases[] = {{OpponentKind::Computer, "The Computer WINS! ..."},
                        {OpponentKind::Sysop, "The SysOp WINS! ..."}};
  for (const Case& c : cases) {
    TestDoor t;
    PromptedKeyboard keys(t.console);
    keys.answer("q");
    door::DoorContext door = testing::doorWithKeyboard(t, keys);

    EXPECT_EQ(startGame(door, c.opponent), 2);
    const std::string& output = t.console.output();
    AnsiScreen screen;
    screen.feed(output);
    EXPECT_EQ(screen.piecesOf(kCaller), 2);
    EXPECT_EQ(screen.piecesOf(kOpponent), 2);
    expectScoreLinesMatchBoard(screen);
    EXPECT_TRUE(output.ends_with(kResultRow + std::string(c.message))) << c.message;
    EXPECT_EQ(screen.rowText(21).substr(0, c.message.size()), c.message);
    EXPECT_TRUE(keys.allTyped());
  }
}

// The caller copies A1 to B2 and has 3 pieces against 2. The sysop then asks for a hint, presses a
// key to leave it, and quits, so the caller wins with 3. The sysop's FROM prompt appears twice,
// before and after the hint.
TEST(GameQuit, SysopTakesAHintOfHisOwnSideThenQuits) {
  TestDoor t;
  PromptedKeyboard keys(t.console);
  for (std::string_view answer : {"a1", "b2", "h", " ", "Q"}) keys.answer(answer);
  door::DoorContext door = testing::doorWithKeyboard(t, keys);

  EXPECT_EQ(startGame(door, OpponentKind::Sysop), 3);
  const std::string& output = t.console.output();
  // The hint is side 2's best move: from one of its corners.
  const std::size_t hint = output.find("Hint: ");
  ASSERT_NE(hint, std::string::npos);
  const std::string from = output.substr(hint + 6, 2);
  EXPECT_TRUE(from == "A7" || from == "G1") << from;
  // "Hint: " takes 6 characters and a move such as "A7 B7" takes 5, so the text about the
  // remaining hints starts 11 characters in.
  EXPECT_EQ(output.substr(hint + 11, 17), " ( 9 Hints Left) ");
  EXPECT_EQ(occurrences(output, "SysOp Move? (FROM)"), 2);
  EXPECT_TRUE(output.ends_with(kResultRow + "Great Game! You Won! ..."));
}

TEST(GameSetup, SeedsFromTheClockForEveryGame) {
  TestDoor t;
  PromptedKeyboard keys(t.console);
  keys.answer("q");
  keys.answer("q");
  door::DoorContext door = testing::doorWithKeyboard(t, keys);
  // The second game starts at 23:59:59, just under 720 minutes after noon, so the time allowed has
  // to reach that far.
  door.session.minutesAllowed = 720;  // the session started at noon
  t.clock.setTime(12, 30, 15);
  startGame(door, OpponentKind::Computer);
  t.clock.setTime(23, 59, 59);
  startGame(door, OpponentKind::Computer);
  // 12:30:15 is 43200 + 1800 + 15 = 45015, and 23:59:59 is 86399, the last second of a day.
  EXPECT_EQ(t.random.seeds, (std::vector<std::uint32_t>{45015U, 86399U}));
}

TEST(TurnHint, StaysTheSameMoveAtEveryPickOfTheTurn) {
  TestDoor t;
  PromptedKeyboard keys(t.console);
  // A hint at the first pick; A1 picked; a hint at the second pick; restart; a hint;
  // G7 to D4, three rows away, rejected; a hint; quit.
  for (std::string_view answer :
       {"h", " ", "a1", "h", " ", "r", "h", " ", "g7", "d4", "h", " ", "q"}) {
    keys.answer(answer);
  }
  door::DoorContext door = testing::doorWithKeyboard(t, keys);

  // None of the answers completes a move, so quitting still returns 2. The four hints use up four
  // of the allowance, from 9 left down to 6, although the move they show stays the same.
  EXPECT_EQ(startGame(door, OpponentKind::Computer), 2);
  EXPECT_TRUE(keys.allTyped());
  const std::string& output = t.console.output();
  const std::vector<std::size_t> hints = positionsOf(output, "Hint: ");
  ASSERT_EQ(hints.size(), 4U);
  const std::string move = output.substr(hints[0] + 6, 5);
  // The best move of side 1 at the start is a copy from A1.
  EXPECT_TRUE(move == "A1 B1" || move == "A1 A2" || move == "A1 B2") << move;
  const char* left[] = {" 9", " 8", " 7", " 6"};
  for (std::size_t i = 0; i < hints.size(); ++i) {
    EXPECT_EQ(output.substr(hints[i], 28), "Hint: " + move + " (" + left[i] + " Hints Left) ");
  }
  // The move that reaches too far brings the first prompt back without a word.
  EXPECT_NE(output.find("D4\r\n\x1b[16;1H" + kNormal + "\x1b[37m\x1b[36mTest Caller"),
            std::string::npos);
}

TEST(TurnLoop, StuckCallerIsToldEachPassWhileTheComputerFillsTheBoard) {
  TestDoor t;
  GameState state =
      stateFrom({"OXX....", "XXX....", "XXX....", ".......", ".......", ".......", "......."});
  GameScreen screen(t.door, OpponentKind::Computer);
  playTurns(t.door, state, screen, OpponentKind::Computer);
  const std::string& output = t.console.output();

  EXPECT_EQ(output.find("Your Move?"), std::string::npos);
  const int told = occurrences(output, kCantMove);
  EXPECT_GT(told, 0);
  // One message for each computer move shows that the caller's turn comes round on every pass. The
  // game ends on a full board with 1 against 48.
  EXPECT_EQ(told, occurrences(output, "Computer Moves "));
  EXPECT_EQ(state.counts[kCaller], 1);
  EXPECT_EQ(state.counts[kCaller] + state.counts[kOpponent], kSquareCount);
  EXPECT_TRUE(output.ends_with(kResultRow + "The Computer WINS! ..."));
}

TEST(TurnLoop, StuckOpponentPassesSilently) {
  TestDoor t;
  GameState state =
      stateFrom({"O......", ".......", ".......", ".......", "....OOO", "....OOO", "....OOX"});
  PromptedKeyboard keys(t.console);
  for (std::string_view answer : {"a1", "b2", "q"}) keys.answer(answer);
  door::DoorContext door = testing::doorWithKeyboard(t, keys);
  GameScreen screen(door, OpponentKind::Computer);
  playTurns(door, state, screen, OpponentKind::Computer);
  const std::string& output = t.console.output();

  EXPECT_EQ(occurrences(output, kCallerFromPrompt), 2);
  EXPECT_EQ(output.find("Computer Moves"), std::string::npos);
  EXPECT_EQ(output.find("Thinking"), std::string::npos);
  EXPECT_EQ(state.computerMoveCount, kBookMoves);
  EXPECT_EQ(state.sideTwoMoves, 0);
  EXPECT_TRUE(output.ends_with(kResultRow + "Great Game! You Won! ..."));
}

// With draws that drop every move along a row or column, a caller whose one move is
// along a row was told "You Can't Move." and the game ended with a wrong result.
TEST(TurnLoop, CallerWhoseOnlyMoveIsAlongARowIsAskedForIt) {
  TestDoor t;
  t.random.script({0.0});
  GameState state =
      stateFrom({"O.XXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX"});
  PromptedKeyboard keys(t.console);
  for (std::string_view answer : {"a1", "a2"}) keys.answer(answer);
  door::DoorContext door = testing::doorWithKeyboard(t, keys);
  GameScreen screen(door, OpponentKind::Computer);
  playTurns(door, state, screen, OpponentKind::Computer);
  const std::string& output = t.console.output();

  EXPECT_EQ(output.find(kCantMove), std::string::npos);
  EXPECT_EQ(occurrences(output, kCallerFromPrompt), 1);
  EXPECT_EQ(state.counts[kCaller] + state.counts[kOpponent], kSquareCount);
  // A2 touches A1, A3, B1, B2 and B3; the last four are X and turn, so 1 + 1 + 4 = 6 against 43.
  // The copy fills the last square, which leaves the computer no move.
  EXPECT_EQ(state.counts[kCaller], 6);  // A1, A2 and the four it turned
  EXPECT_TRUE(output.ends_with(kResultRow + "The Computer WINS! ..."));
}

}  // namespace
}  // namespace gax::game
