// Keys that a person's terminal sends without meaning a choice reach the real gax at
// the places it waits: Alt-keys, bracketed pastes, keys typed before a "Press Any KEY",
// DEL and control bytes in the chat. None of them chooses, and the sysop's UTF-8 typing
// reaches a code page 437 caller as its characters.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

constexpr std::string_view kKeyF1 = "\x1bOP";
constexpr std::string_view kMenuPrompt = "Select [";
// Alt-Q, Alt-H, Alt-C and Alt-V, and a bracketed paste whose text holds the same
// letters: at the menu each of them would end the door or start something.
const std::string kAltKeysAndPaste =
    "\x1bq\x1bQ\x1bh\x1b"
    "c\x1bV\x1b[200~Quick question: can you help?\r\x1b[201~";

std::string sentSince(const GaxRun& run, std::size_t mark) {
  return run.callerBytes().substr(mark);
}

::testing::AssertionResult startAtTheMenu(GaxRun& run, const std::vector<std::string>& options) {
  run.addFile("DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  if (auto started = run.start(options, CallerLine::SecondPty); !started) return started;
  return run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the menu");
}

bool pieceAt(const VtScreen& screen, int row, int column, Piece piece) {
  std::optional<BoardView> board = BoardView::read(screen);
  return board && board->at(row, column) == piece;
}

TEST(CallerKeys, AltKeysAndPastesChooseNothingAtTheMenuOrTheMovePrompt) {
  GaxRun run;
  ASSERT_TRUE(startAtTheMenu(run, {"-QBBS"}));
  VtScreen& caller = run.caller();

  std::size_t mark = run.callerBytes().size();
  run.typeKeys(caller, kAltKeysAndPaste + "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a game"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("C\r\n")) << run.report();

  mark = run.callerBytes().size();
  run.typeKeys(caller, kAltKeysAndPaste + "a1b2");
  ASSERT_TRUE(run.waitUntil([&] { return pieceAt(caller, 2, 2, Piece::Caller); }, "the move"));
  EXPECT_EQ(sentSince(run, mark).find("Hint"), std::string::npos) << run.report();

  // A sequence split over a slow link (F2's ESC O, its Q 300 ms later): its tail is no
  // key, or the Q would quit the game.
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a prompt"));
  mark = run.callerBytes().size();
  run.typeKeys(caller, "\x1bO");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.typeKeys(caller, "Qg7f6");
  ASSERT_TRUE(run.waitUntil([&] { return pieceAt(caller, 6, 6, Piece::Caller); }, "G7 F6"));
  EXPECT_FALSE(gameResultShown(caller)) << run.report();

  // At "Press Any KEY": only the space answers it, and the menu comes once.
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result"));
  ASSERT_TRUE(run.waitForOutput(caller, "<Press Any KEY>"));
  mark = run.callerBytes().size();
  run.typeKeys(caller, kAltKeysAndPaste + " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));

  // In a chat: the Alt-keys show nothing, the paste is said as typed text.
  run.typeKeys(run.local(), kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Activated.\r\n"));
  const std::size_t chatMark = run.callerBytes().size();
  run.typeKeys(caller, kAltKeysAndPaste + "hi\r");
  ASSERT_TRUE(
      run.waitUntil([&] { return sentSince(run, chatMark).find("hi\r\n") != std::string::npos; },
                    "the chat lines"));
  EXPECT_TRUE(sentSince(run, chatMark).starts_with("Quick question: can you help?\r\nhi\r\n"))
      << sentSince(run, chatMark);
  run.typeKeys(run.local(), kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Terminated."));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_EQ(occurrences(sentSince(run, mark), kMenuPrompt), 1) << "drawn once, after the result";
}

TEST(CallerKeys, KeysTypedBeforeAPressAnyKeyAnswerNothing) {
  GaxRun run;
  ASSERT_TRUE(startAtTheMenu(run, {"-QBBS"}));
  VtScreen& caller = run.caller();
  run.typeKeys(caller, "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a game"));

  // Q quits the game; X and Y come in the same write, before the result is shown.
  const std::size_t mark = run.callerBytes().size();
  run.typeKeys(caller, "qxy");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result"));
  ASSERT_TRUE(run.waitForOutput(caller, "<Press Any KEY>"));
  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(exitsWithStatusZero(run));
  // Had X answered the result, Y would have drawn the menu a second time.
  EXPECT_EQ(occurrences(sentSince(run, mark), kMenuPrompt), 1) << run.report();
}

TEST(CallerKeys, KeysTypedDuringThePagePlayNoMove) {
  GaxRun run;
  ASSERT_TRUE(startAtTheMenu(run, {"-QBBS"}));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  run.typeKeys(caller, "h");
  ASSERT_TRUE(run.waitForText(sysop, "Press Space-Bar"));
  run.typeKeys(caller, "a1b2");
  // A pty hands typed bytes on in its own time, and the two terminals are two ptys:
  // the caller's keys must be in the door's line before the sysop's answer is.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.typeKeys(sysop, " ");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a game"));
  run.typeKeys(caller, "g7f6");
  ASSERT_TRUE(run.waitUntil([&] { return pieceAt(caller, 6, 6, Piece::Caller); }, "G7 F6"));
  EXPECT_FALSE(pieceAt(caller, 2, 2, Piece::Caller)) << "the keys of the page played A1 B2";
  ASSERT_TRUE(run.waitUntil([&] { return sysop.readRow(kSysopFromRow).ends_with("(FROM):"); },
                            "the sysop's prompt"));
  ASSERT_TRUE(sysopCopiesG1ToF1(run, caller, sysop));
  ASSERT_TRUE(callerQuitsToTheMenu(run, caller));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

TEST(CallerKeys, ChatErasesOnDeleteShowsNoControlByteAndGivesTheSysopsTextInCodePage437) {
  GaxRun run;
  ASSERT_TRUE(startAtTheMenu(run, {"-QBBS"}));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Activated.\r\n"));

  std::size_t mark = run.callerBytes().size();
  std::size_t localMark = run.localBytes().size();
  // DEL as most terminals send Backspace; Ctrl-N and Ctrl-E, which a terminal would act on.
  run.typeKeys(caller,
               "abx\x7f\x0e\x05"
               "c\r");
  ASSERT_TRUE(run.waitUntil([&] { return sentSince(run, mark).find("\r\n") != std::string::npos; },
                            "the caller's chat line"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("abx\b \bc\r\n")) << sentSince(run, mark);
  ASSERT_TRUE(run.waitForOutput(sysop, "abx\b \bc"));
  const std::string local = run.localBytes().substr(localMark);
  EXPECT_EQ(local.find_first_of("\x0e\x05\x7f"), std::string::npos);

  // The sysop's terminal types UTF-8; the caller has no -UTF8: code page 437 bytes.
  mark = run.callerBytes().size();
  run.typeKeys(sysop, "\xc2\xbfQu\xc3\xa9?\r");
  ASSERT_TRUE(run.waitUntil([&] { return sentSince(run, mark).find("\r\n") != std::string::npos; },
                            "the sysop's chat line"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("\xa8Qu\x82?\r\n")) << sentSince(run, mark);
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Terminated."));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

// A paste in the chat is text on either side; one still coming when the sysop ends the
// chat chooses nothing at the menu, and the caller's next key after it does.
TEST(CallerKeys, PasteInTheChatIsTextAndOneStillOpenAfterItChoosesNothing) {
  GaxRun run;
  ASSERT_TRUE(startAtTheMenu(run, {"-QBBS"}));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Activated.\r\n"));

  std::size_t mark = run.callerBytes().size();
  run.typeKeys(sysop, "\x1b[200~Yes, one moment.\r\x1b[201~");
  ASSERT_TRUE(run.waitUntil([&] { return sentSince(run, mark).find("\r\n") != std::string::npos; },
                            "the sysop's pasted line"));
  EXPECT_TRUE(sentSince(run, mark).starts_with("Yes, one moment.\r\n")) << sentSince(run, mark);

  mark = run.callerBytes().size();
  run.typeKeys(caller, "\x1b[200~thanks");
  ASSERT_TRUE(run.waitForOutput(caller, "thanks"));
  run.typeKeys(sysop, kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Terminated."));
  const std::size_t afterChat = run.callerBytes().size();
  // The paste goes on at the menu: its C would start a game.
  run.typeKeys(caller, "C\r\x1b[201~");
  EXPECT_FALSE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "a game",
                             std::chrono::milliseconds(1500)))
      << sentSince(run, afterChat);
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(sentSince(run, mark).starts_with("thanks")) << sentSince(run, mark);
}

// The peak resident memory of a process, in KiB (VmHWM), or -1.
long peakMemoryKib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(line.find_first_of("0123456789")));
  }
  return -1;
}

// A megabyte pasted into the chat that never ends: the chat shows it line by line as it
// comes, keeps none of it, and the sysop's F1 ends the chat in the middle of it.
TEST(CallerKeys, EndlessPasteInTheChatIsShownAndTheSysopsF1EndsIt) {
  constexpr std::size_t kChunk = 4096;
  constexpr int kChunks = 256;  // a megabyte
  GaxRun run;
  ASSERT_TRUE(startAtTheMenu(run, {"-QBBS"}));
  VtScreen& caller = run.caller();
  run.typeKeys(run.local(), kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Activated.\r\n"));
  const long peakBefore = peakMemoryKib(run.pid());
  ASSERT_GT(peakBefore, 0);

  std::string chunk;
  while (chunk.size() < kChunk) chunk += "pasted words ";
  chunk.resize(kChunk);
  const std::size_t mark = run.callerBytes().size();
  run.typeKeys(caller, "\x1b[200~");
  for (int sent = 1; sent <= kChunks; ++sent) {
    run.typeKeys(caller, chunk);
    ASSERT_TRUE(run.waitUntil([&] { return run.callerBytes().size() - mark >= sent * kChunk; },
                              "the pasted text"));
  }
  run.typeKeys(run.local(), kKeyF1);
  ASSERT_TRUE(run.waitForOutput(caller, "Chat Mode Terminated."));
  // Nothing holds the paste: the peak grows by less than the paste's own size. (The
  // sanitizer's allocator keeps what is freed for a while, so there the peak tells nothing.)
#if !defined(__SANITIZE_ADDRESS__)
  const long peakAfter = peakMemoryKib(run.pid());
  EXPECT_LT(peakAfter - peakBefore, static_cast<long>(kChunks * kChunk / 1024))
      << "VmHWM KiB before " << peakBefore << ", after " << peakAfter;
#endif
  // The paste never ended: it is over once the line has been quiet for a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

}  // namespace
}  // namespace gax::e2e
