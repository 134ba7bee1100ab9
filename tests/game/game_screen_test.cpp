/*
 * Checks what GameScreen sends for the board frame, the score lines and the animation of a move,
 * either byte for byte or read back through AnsiScreen. The animation is reached through
 * applyMove, which gets the screen as its last argument and drives it as pieces move and convert.
 * A board square stands at screen row + 3 and screen column 4 * column + 1, which the literal
 * positions in the expected bytes follow.
 */
#include "game/game_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doubles/test_door.h"
#include "game/ansi_screen_support.h"
#include "game/rules.h"

namespace gax::game {
namespace {

using testing::AnsiScreen;
using testing::TestDoor;

// Reset, blue background, white letters. Both glyphs end with it, so whatever follows a piece
// starts from the normal colours.
const std::string kNormal = "\x1b[0m\x1b[44m\x1b[37m";
const std::string kCallerGlyph = "\x1b[1m\x1b[33mO" + kNormal;
const std::string kOpponentGlyph = "\x1b[1m\x1b[31mX" + kNormal;

std::string removeBells(std::string bytes) {
  std::erase(bytes, '\a');
  return bytes;
}

// The frame as both screens receive it, the caller's form feed aside.
std::string expectedFrame() {
  std::string frame = kNormal + "\x1b[44;37m\x1b[2J\r\n";
  frame += "\x1b[44;37m\r\n";
  frame += "  ----------------------------- \r\n";
  // Seven squares need eight colons. The letter has colours of its own, and the row returns to the
  // normal ones right behind it.
  for (char letter : std::string_view("ABCDEFG")) {
    frame += "\x1b[46;34m";
    frame += letter;
    frame += kNormal + " :   :   :   :   :   :   :   : \r\n";
  }
  frame += "  ----------------------------- \r\n";
  frame += "\x1b[46;34m    1   2   3   4   5   6   7   " + kNormal + "\r\n";
  frame += "\r\n\r\n";
  return frame;
}

TEST(GameScreenFrame, LocalConsoleGetsTheFrameByteForByte) {
  TestDoor t;
  t.local();
  GameScreen screen(t.door, OpponentKind::Computer);
  screen.drawBoard();
  EXPECT_EQ(t.console.output(), expectedFrame());
  EXPECT_EQ(t.uart.accessCount(), 0);
}

TEST(GameScreenFrame, RemoteCallerGetsFormFeedRightAfterTheClear) {
  TestDoor t;
  t.remote();
  GameScreen screen(t.door, OpponentKind::Computer);
  screen.drawBoard();

  const std::string frame = expectedFrame();
  // The first line of the frame, which leaves the cursor at row 2, column 1. The form feed and
  // line break go to the caller alone and can move the cursor, so a position sequence puts it back
  // there before the rest of the frame.
  const std::string clearLine = kNormal + "\x1b[44;37m\x1b[2J\r\n";
  EXPECT_EQ(t.uart.sent(), clearLine + "\f\r\n\x1b[2;1H" + frame.substr(clearLine.size()));
  EXPECT_EQ(t.console.output(), frame);
}

TEST(GameScreenFrame, PiecesLandBetweenTheColonsOfTheirCells) {
  TestDoor t;
  GameScreen screen(t.door, OpponentKind::Computer);
  screen.drawBoard();
  screen.moveCursor(1, 1, t.door.strings.pieceGlyph[kCaller]);
  screen.moveCursor(1, 7, t.door.strings.pieceGlyph[kOpponent]);
  screen.moveCursor(7, 4, t.door.strings.pieceGlyph[kCaller]);

  AnsiScreen shown;
  shown.feed(t.console.output());
  EXPECT_EQ(shown.rowText(3).substr(0, 32), "  ----------------------------- ");
  EXPECT_EQ(shown.rowText(4).substr(0, 32), "A : O :   :   :   :   :   : X : ");
  EXPECT_EQ(shown.rowText(10).substr(0, 32), "G :   :   :   : O :   :   :   : ");
  EXPECT_EQ(shown.rowText(11).substr(0, 32), "  ----------------------------- ");
  EXPECT_EQ(shown.rowText(12).substr(0, 32), "    1   2   3   4   5   6   7   ");
}

TEST(MoveCursor, PositionsEveryColumnWithoutLeadingZeros) {
  struct Case {
    int row;
    int column;
    std::string_view expected;
  };
  // Square 1, 2 gives row 1 + 3 = 4 and column 4 * 2 + 1 = 9, sent as 4;9. Row 7 and the columns
  // from 3 on need two digits.
  const Case cases[] = {
      {1, 1, "\x1b[4;5H*"},  {1, 2, "\x1b[4;9H*"},  {2, 3, "\x1b[5;13H*"},  {3, 4, "\x1b[6;17H*"},
      {4, 5, "\x1b[7;21H*"}, {5, 6, "\x1b[8;25H*"}, {7, 7, "\x1b[10;29H*"},
  };
  for (const Case& c : cases) {
    TestDoor t;
    GameScreen screen(t.door, OpponentKind::Computer);
    screen.moveCursor(c.row, c.column, "*");
    EXPECT_EQ(t.console.output(), c.expected) << squareName(c.row, c.column);
  }
}

GameState withCounts(int caller, int opponent) {
  GameState state;
  // counts is indexed by side, and index 0 belongs to neither player. The board is not set to
  // match, since the score lines have to come from the counts.
  state.counts = {0, static_cast<std::int16_t>(caller), static_cast<std::int16_t>(opponent)};
  return state;
}

TEST(DrawScore, ComputerGameLinesByteForByte) {
  TestDoor t;
  GameScreen screen(t.door, OpponentKind::Computer);
  screen.drawScore(withCounts(2, 17));
  // The name field is 16 wide with one more blank before the bracket, so the 11 characters of Test
  // Caller are followed by 6 blanks.
  EXPECT_EQ(t.console.output(),
            kNormal + "\x1b[13;1H\x1b[37m" + "Score  \x1b[33mTest Caller      (" + kCallerGlyph +
                "\x1b[33m):\x1b[32m 2\x1b[33m     \r\n" + "       Computer         (" +
                kOpponentGlyph + "\x1b[33m):\x1b[32m 17\x1b[33m    \r\n");
}

TEST(DrawScore, SysopLineHasNoColourBeforeItsBlanks) {
  TestDoor t;
  GameScreen screen(t.door, OpponentKind::Sysop);
  screen.drawScore(withCounts(3, 4));
  const std::string sysopLine =
      "       SysOp            (" + kOpponentGlyph + "\x1b[33m):\x1b[32m 4   \r\n";
  EXPECT_TRUE(t.console.output().ends_with(sysopLine)) << t.console.output();
  EXPECT_EQ(t.console.output().find("Computer"), std::string::npos);
}

// Both lines name a caller, in the same field and colours as the caller's own line; a
// name from the other node shows no control byte.
TEST(DrawScore, LinkedGameLinesByteForByte) {
  TestDoor t;
  // The second name carries a sequence that would clear the screen. Its escape byte becomes one
  // question mark, so the name keeps its 7 characters and gets 9 blanks of padding.
  GameScreen screen(t.door, LinkedSides{"ALICE", "B\x1b[2JOB"});
  screen.drawScore(withCounts(5, 12));
  EXPECT_EQ(t.console.output(),
            kNormal + "\x1b[13;1H\x1b[37m" + "Score  \x1b[33mALICE            (" + kCallerGlyph +
                "\x1b[33m):\x1b[32m 5\x1b[33m     \r\n" + "       \x1b[33mB?[2JOB          (" +
                kOpponentGlyph + "\x1b[33m):\x1b[32m 12\x1b[33m     \r\n");
}

TEST(DrawScore, NameIsPaddedOrCutToSixteen) {
  struct Case {
    std::string name;
    std::string_view shown;
  };
  const Case cases[] = {
      {"Al", "Al              "},
      {"Exactly Sixteen!", "Exactly Sixteen!"},
      {"A Name Much Longer Than Sixteen", "A Name Much Long"},
      {"", "                "},
  };
  for (const Case& c : cases) {
    TestDoor t;
    t.door.session.userName = c.name;
    GameScreen screen(t.door, OpponentKind::Computer);
    screen.drawScore(withCounts(2, 2));
    AnsiScreen shown;
    shown.feed(t.console.output());
    const std::string row = shown.rowText(13);
    // The word Score and its two blanks take 7 characters, so the name starts at index 7 and the
    // blank before the bracket stands at index 23.
    EXPECT_EQ(row.substr(7, 16), c.shown) << c.name;
    // The glyph stays in column 26 whatever the name.
    EXPECT_EQ(row.substr(23, 7), " (O): 2") << c.name;
  }
}

TEST(DrawScore, FallingCountLeavesNoStrayDigit) {
  for (OpponentKind opponent : {OpponentKind::Computer, OpponentKind::Sysop}) {
    TestDoor t;
    GameScreen screen(t.door, opponent);
    screen.drawScore(withCounts(10, 10));
    // The 9 lands on the 1 of the old 10; the blanks sent after the number have to cover the 0.
    screen.drawScore(withCounts(9, 9));
    AnsiScreen shown;
    shown.feed(t.console.output());
    EXPECT_EQ(shown.rowText(13).substr(23, 10), " (O): 9   ");
    EXPECT_EQ(shown.rowText(14).substr(23, 10), " (X): 9   ");
  }
}

// A copy from B2 to B3 next to three of side 2's pieces: A2, C3 and B4, which convert
// in the order column by column, top to bottom.
GameState copyWithThreeConversions() {
  GameState state;
  state.board[2][2] = kCaller;
  state.board[1][2] = kOpponent;
  state.board[3][3] = kOpponent;
  state.board[2][4] = kOpponent;
  state.counts = {0, 1, 3};
  return state;
}

// Row and column of the start, then row and column of the target: both squares are in row 2, so
// only the column changes.
const Move kCopyB2B3{2, 2, 2, 3};

std::string blinks(std::string_view cursor, const std::string& glyph) {
  std::string bytes;
  // A printed character moves the cursor on by one column, so the position is sent again before
  // the glyph; without it the glyph would land beside the blank.
  for (int i = 0; i < 5; ++i) bytes += std::string(cursor) + " " + std::string(cursor) + glyph;
  return bytes;
}

// What a console that beeps shows of the copy: every BEL where a beep belongs.
std::string copyAnimationWithBells() {
  // The piece on B3 is drawn and blinks first, with no bell of its own yet. A2, C3 and B4 follow
  // with one bell each, and a last bell closes the copy: 3 + 1 = 4.
  std::string bytes = "\x1b[5;13H" + kCallerGlyph + blinks("\x1b[5;13H", kCallerGlyph);
  for (std::string_view converted : {"\x1b[4;9H", "\x1b[6;13H", "\x1b[5;17H"}) {
    bytes += blinks(converted, kCallerGlyph) + "\a";
  }
  return bytes + "\a";
}

TEST(MoveAnimation, CopyBlinksEachConversionAndBeepsFourTimesLocally) {
  TestDoor t;
  t.local();
  t.door.session.soundOn = true;
  GameScreen screen(t.door, OpponentKind::Computer);
  GameState state = copyWithThreeConversions();
  applyMove(state, kCopyB2B3, kCaller, screen);
  EXPECT_EQ(t.console.output(), copyAnimationWithBells());
  EXPECT_EQ(t.waiter.secondWaitCalls(), 0);
}

TEST(MoveAnimation, RemoteBeepsGoToTheLineAloneEachWithItsSecond) {
  TestDoor t;
  t.remote();
  t.door.session.soundOn = true;
  GameScreen screen(t.door, OpponentKind::Computer);
  GameState state = copyWithThreeConversions();
  applyMove(state, kCopyB2B3, kCaller, screen);
  EXPECT_EQ(t.uart.sent(), copyAnimationWithBells());
  EXPECT_EQ(t.console.output(), removeBells(copyAnimationWithBells()));
  // One wait of a second for each of the four bells; the local run above waits for none.
  EXPECT_EQ(t.waiter.secondWaitCalls(), 4);
}

TEST(MoveAnimation, NoBellWithSoundOffOrUnderABoardProgram) {
  // Each entry has one reason for silence: sound off, or one board program option with sound on.
  // The last two fields have defaults, so entries that do not need them leave them out.
  struct Case {
    std::string_view name;
    bool soundOn;
    bool remote;
    bool wwiv;
    bool vbbs;
    bool qbbs;
    bool door32 = false;
    bool doorSys = false;
  };
  const Case cases[] = {
      {"sound off, local", false, false, false, false, false},
      {"sound off, remote", false, true, false, false, false},
      {"local with -WWIV", true, false, true, false, false},
      {"local with -VBBS", true, false, false, true, false},
      {"local with -QBBS", true, false, false, false, true},
      {"local with -DOOR32", true, false, false, false, false, true, false},
      {"local with -DOORSYS", true, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    TestDoor t;
    if (c.remote) t.remote();
    t.door.session.soundOn = c.soundOn;
    t.door.session.wwivOption = c.wwiv;
    t.door.session.vbbsOption = c.vbbs;
    t.door.session.qbbsOption = c.qbbs;
    t.door.session.door32Option = c.door32;
    t.door.session.doorSysOption = c.doorSys;
    GameScreen screen(t.door, OpponentKind::Computer);
    GameState state = copyWithThreeConversions();
    applyMove(state, kCopyB2B3, kCaller, screen);
    EXPECT_EQ(t.console.output(), removeBells(copyAnimationWithBells())) << c.name;
    EXPECT_EQ(t.uart.sent().find('\a'), std::string::npos) << c.name;
    EXPECT_EQ(t.waiter.secondWaitCalls(), 0) << c.name;
  }
}

TEST(MoveAnimation, LoneJumpNeitherBlinksNorBeeps) {
  TestDoor t;
  t.remote();
  t.door.session.soundOn = true;
  GameScreen screen(t.door, OpponentKind::Computer);
  GameState state;
  state.board[1][1] = kCaller;
  state.counts = {0, 1, 0};
  applyMove(state, Move{1, 1, 3, 3}, kCaller, screen);
  // A jump blanks its start, A1 at 4;5, and draws the piece once on C3 at 6;13. With no neighbour
  // to convert, nothing else is sent.
  const std::string expected = "\x1b[4;5H \x1b[6;13H" + kCallerGlyph;
  EXPECT_EQ(t.console.output(), expected);
  EXPECT_EQ(t.uart.sent(), expected);
  EXPECT_EQ(t.waiter.secondWaitCalls(), 0);
}

TEST(MoveAnimation, JumpThatConvertsBlinksAndBeepsOnlyForTheConversion) {
  TestDoor t;
  t.local();
  t.door.session.soundOn = true;
  GameScreen screen(t.door, OpponentKind::Computer);
  GameState state;
  state.board[1][1] = kCaller;
  // C4 touches the target C3, so the jump converts it, and it alone blinks, at 6;17. One bell
  // follows; the closing bell of a copy is not expected after a jump.
  state.board[3][4] = kOpponent;
  state.counts = {0, 1, 1};
  applyMove(state, Move{1, 1, 3, 3}, kCaller, screen);
  const std::string expected =
      "\x1b[4;5H \x1b[6;13H" + kCallerGlyph + blinks("\x1b[6;17H", kCallerGlyph) + "\a";
  EXPECT_EQ(t.console.output(), expected);
}

}  // namespace
}  // namespace gax::game
