// What a caller's terminal sends of its own accord (function and cursor keys, replies to
// queries, mouse reports, colour replies) reaches the real gax at every place it waits
// for the caller: none of it chooses, echoes or redraws anything, and the caller's real
// keys after it still work. With -UTF8 the caller, the sysop and the drop file speak
// UTF-8.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "doubles/file_contents.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

constexpr int kFirstNameLine = 7;
constexpr int kLastNameLine = 8;
constexpr std::string_view kKeyF1 = "\x1bOP";
constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kMenuPrompt = "Select [";

// One of each: F-keys in the SS3, CSI and Linux console forms, cursor keys, Home and End,
// replies to device-attribute and cursor-position queries, X10 and SGR mouse reports,
// OSC colour replies ended by BEL and by ST, a DCS reply. Their last bytes are menu keys
// (Q, H, C, S, I, V) and rows (A to G) of a move.
const std::string kSequences = std::string("\x1bOQ\x1bOS\x1b[12~\x1b[1;2P\x1b[[B\x1b[[E") +
                               "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD" +
                               "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF" + "\x1b[?1;2c\x1b[12;40R" +
                               "\x1b[M #!\x1b[Mcqv\x1b[<0;10;5M\x1b[<0;10;5m" +
                               "\x1b]11;rgb:0000/0000/0000\x07\x1b]10;rgb:ffff/ffff/ffff\x1b\\" +
                               "\x1bP1$r0m\x1b\\\x1b_Gi=1;C\x1b\\";

std::string dorinfo(const std::string& firstName, const std::string& lastName) {
  std::string text = dropFileFixture("enigma/DORINFO1.DEF");
  text = withLine(text, kFirstNameLine, firstName);
  return withLine(text, kLastNameLine, lastName);
}

// What the caller was sent since `mark`.
std::string sentSince(const GaxRun& run, std::size_t mark) {
  return run.callerBytes().substr(mark);
}

::testing::AssertionResult callerMovedTo(const VtScreen& screen, int row, int column) {
  std::optional<BoardView> board = BoardView::read(screen);
  if (!board) return ::testing::AssertionFailure() << "no board";
  if (board->at(row, column) != Piece::Caller) return ::testing::AssertionFailure() << "no move";
  return ::testing::AssertionSuccess();
}

TEST(CallerSequences, ChooseNothingEchoNothingAndRedrawNothingAnywhere) {
  GaxRun run;
  run.addFile("DORINFO1.DEF", dorinfo("JANE", "DOE"));
  ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::SecondPty));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));

  // At the menu: the scoreboard's V is the first key the menu sees.
  std::size_t mark = run.callerBytes().size();
  run.typeKeys(caller, kSequences + "v");
  ASSERT_TRUE(run.waitForText(caller, "<Press Any KEY>"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("V\r\n")) << sentSince(run, mark).substr(0, 40);
  EXPECT_EQ(occurrences(sentSince(run, mark), kClear), 1) << run.report();

  // At press-any-key: only the space ends it, and the menu is drawn once before C.
  mark = run.callerBytes().size();
  run.typeKeys(caller, kSequences + " c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a game"));
  EXPECT_EQ(occurrences(sentSince(run, mark), kMenuPrompt), 1) << run.report();
  EXPECT_EQ(occurrences(sentSince(run, mark), kClear), 2) << run.report();

  // At the move prompt: no row picked, no hint spent, and the move typed ahead plays.
  mark = run.callerBytes().size();
  run.typeKeys(caller, kSequences + "a1b2");
  ASSERT_TRUE(run.waitUntil([&] { return callerMovedTo(caller, 2, 2); }, "the move A1 B2"));
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a prompt"));
  EXPECT_EQ(sentSince(run, mark).find("Hint"), std::string::npos) << run.report();

  // In chat: the caller's line shows what was typed and nothing else.
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Activated.\r\n"));
  mark = run.callerBytes().size();
  run.typeKeys(caller, kSequences + "hi\r");
  ASSERT_TRUE(run.waitUntil(
      [&] { return sentSince(run, mark).find("hi\r\n") != std::string::npos; }, "the chat line"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("hi\r\n")) << sentSince(run, mark).substr(0, 40);
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Terminated."));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result"));
  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));

  // A lone ESC is still the key 27 after its quiet time: the menu, which echoes no
  // control byte, comes again.
  mark = run.callerBytes().size();
  run.typeKeys(caller, "\x1b");
  ASSERT_TRUE(run.waitUntil([&] { return occurrences(sentSince(run, mark), kMenuPrompt) == 1; },
                            "the menu after ESC"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("\r\n")) << run.report();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));

  // During the sysop page, which reads no key of the caller's: the game that follows
  // starts with the caller's real move.
  run.typeKeys(caller, "h");
  ASSERT_TRUE(run.waitForText(sysop, "Press Space-Bar"));
  mark = run.callerBytes().size();
  run.typeKeys(caller, kSequences);
  run.typeKeys(sysop, " ");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a game"));
  run.typeKeys(caller, "g7f6");
  ASSERT_TRUE(run.waitUntil([&] { return callerMovedTo(caller, 6, 6); }, "the move G7 F6"));
  EXPECT_EQ(sentSince(run, mark).find("Hint"), std::string::npos) << run.report();
  ASSERT_TRUE(run.waitUntil([&] { return sysop.readRow(kSysopFromRow).ends_with("(FROM):"); },
                            "the sysop's prompt"));
  ASSERT_TRUE(sysopCopiesG1ToF1(run, caller, sysop));
  ASSERT_TRUE(callerQuitsToTheMenu(run, caller));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

// With -UTF8: a UTF-8 name of the drop file, cut to the score file's 16 bytes where the
// cut of its UTF-8 bytes would split a character; chat both ways; invalid UTF-8.
TEST(CallerUtf8, NameChatAndScoreFileInCodePage437) {
  GaxRun run;
  // Zoë ÅngströmÖdénsson: the 16th byte of its UTF-8 is the first half of the Ö.
  run.addFile("DORINFO1.DEF", dorinfo("Zo\xc3\xab",
                                      "\xc3\x85ngstr\xc3\xb6m\xc3\x96"
                                      "d\xc3\xa9nsson"));
  ASSERT_TRUE(run.start({"-QBBS", "-UTF8"}, CallerLine::SecondPty));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(sysop); }, "the menu"));

  // The caller's é, a die that code page 437 lacks and a byte that is no UTF-8; then the
  // sysop's ü.
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Activated.\r\n"));
  std::size_t mark = run.callerBytes().size();
  std::size_t localMark = run.localBytes().size();
  run.typeKeys(caller, "\xc3\xa9\xf0\x9f\x8e\xb2\xff\r");
  ASSERT_TRUE(run.waitUntil([&] { return sentSince(run, mark).find("\r\n") != std::string::npos; },
                            "the caller's chat line"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("\xc3\xa9??\r\n")) << sentSince(run, mark);
  ASSERT_TRUE(run.waitForOutput(sysop, "\xc3\xa9??"));
  EXPECT_NE(run.localBytes().find("\xc3\xa9??", localMark), std::string::npos);
  mark = run.callerBytes().size();
  run.typeKeys(sysop, "\xc3\xbc\r");
  ASSERT_TRUE(run.waitUntil([&] { return sentSince(run, mark).find("\r\n") != std::string::npos; },
                            "the sysop's chat line"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("\xc3\xbc\r\n")) << sentSince(run, mark);
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Terminated."));

  // The name on the game screen, and in the score file in code page 437.
  run.typeKeys(caller, "c");
  // The prompt's name is wider in bytes than on the screen: the row's end tells.
  ASSERT_TRUE(
      run.waitUntil([&] { return caller.readRow(kFromPromptRow).ends_with("(FROM):"); }, "a game"));
  EXPECT_NE(run.callerBytes().find("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m\xc3\x96"
                                   "d\xc3\xa9n"),
            std::string::npos);
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result"));
  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(exitsWithStatusZero(run));
  const std::string scores = testing::fileContents(run.directory() / "gaxscore.dat");
  ASSERT_EQ(scores.size(), 28u);
  EXPECT_EQ(scores.substr(12),
            "Zo\x89 \x8fngstr\x94m\x99"
            "d\x82n");
}

}  // namespace
}  // namespace gax::e2e
