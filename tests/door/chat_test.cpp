#include "door/chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/key_input.h"
#include "doubles/test_door.h"
#include "platform/keyboard.h"
#include "platform/wait/wait_party.h"

namespace gax::door {
namespace {

using testing::TestDoor;

constexpr std::string_view kActivated = "\r\nChat Mode Activated.\r\n";
constexpr std::string_view kTerminated = "\r\nChat Mode Terminated.\r\n";
constexpr std::string_view kErase = "\b \b";

// Steps on by one character after each match, so overlapping matches would count too.
int occurrences(std::string_view text, std::string_view part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Takes each cursor move to 24,1 in the screen log as one drawing of the status line.
int statusLineDraws(const TestDoor& t) {
  return occurrences(t.screen.log(), "[cursor 24,1]");
}

std::string repeated(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// A full line of 78 characters with its only blank at `blankPosition` (counted from 1),
// or none for 0. The characters are distinct so that a wrong carry shows.
std::string fullLine(std::size_t blankPosition) {
  std::string line;
  // The alphabet repeats every 26 characters, so neighbours differ and a carry that is off by one
  // shows up.
  for (std::size_t i = 0; i < kChatLineLength; ++i) line += static_cast<char>('a' + i % 26);
  if (blankPosition > 0) line[blankPosition - 1] = ' ';
  return line;
}

// The poll only reports F1; the wait that reads it runs the chat, and goes on waiting.
TEST(Chat, CallerTypesALineAndTheSysopEndsTheChat) {
  TestDoor t;
  t.remote();
  t.keyboard.pushFunction(platform::kScanF1);
  EXPECT_EQ(pollKey(t.door), kSysopChatKey);
  EXPECT_EQ(t.uart.sent(), "");

  t.keyboard.pushFunction(platform::kScanF1);
  t.waiter.at(1, [&] { t.uart.pushInput("hello\r"); });
  t.waiter.at(2, [&] { t.keyboard.pushFunction(platform::kScanF1); });
  t.waiter.at(3, [&] { t.uart.pushInput("k"); });
  EXPECT_EQ(idleWait(t.door, [] {}), 'k');

  const std::string expected =
      std::string(kActivated) + "hello" + "\r\n" + std::string(kTerminated) + "\r\n";
  EXPECT_EQ(t.uart.sent(), expected);
  EXPECT_EQ(t.console.output(), expected);
  EXPECT_EQ(statusLineDraws(t), 2);
  EXPECT_FALSE(t.door.chat.chatActive);
  EXPECT_TRUE(t.door.session.online);
}

TEST(Chat, InterruptedWaitGoesOnAndALaterF1StartsANewChat) {
  TestDoor t;
  t.local();
  t.waiter.at(2, [&] { t.keyboard.pushFunction(platform::kScanF1); });
  t.waiter.at(3, [&] { t.keyboard.pushText("hi\r"); });
  t.waiter.at(4, [&] { t.keyboard.pushFunction(platform::kScanF1); });
  t.waiter.at(6, [&] { t.keyboard.pushText("x"); });
  int giveUps = 0;

  EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), 'x');
  EXPECT_EQ(giveUps, 0);
  EXPECT_EQ(t.console.output(),
            std::string(kActivated) + "hi\r\n" + std::string(kTerminated) + "\r\n");

  t.keyboard.pushFunction(platform::kScanF1);
  t.waiter.at(7, [&] { t.keyboard.pushFunction(platform::kScanF1); });
  t.waiter.at(8, [&] { t.keyboard.pushText("y"); });
  EXPECT_EQ(idleWait(t.door, [] {}), 'y');
  EXPECT_EQ(occurrences(t.console.output(), kActivated), 2);
  EXPECT_EQ(occurrences(t.console.output(), kTerminated), 2);
}

// News from the other node (a move, a challenge) that comes while the chat is open: it
// neither ends the chat nor hurries its waits; the chat's keys stay the chat's, and the
// wait that opened the chat gives the news once the sysop has closed it.
struct ArrivingNews final : WaitNews, platform::wait::WaitParty {
  bool came = false;
  bool hasNews() override { return came; }
  platform::wait::WaitParty& newsSource() override { return *this; }
  platform::wait::Need prepareForWait(platform::wait::Purpose, platform::wait::TimePoint) override {
    return {.readyNow = came};
  }
  void told(platform::wait::Outcome) override {}
};

TEST(Chat, NewsThatComesDuringTheChatWaitsUntilTheSysopEndsIt) {
  TestDoor t;
  t.remote();
  ArrivingNews news;
  t.keyboard.pushFunction(platform::kScanF1);
  t.waiter.at(1, [&] { news.came = true; });
  t.waiter.at(2, [&] { t.uart.pushInput("quick question\r"); });
  t.waiter.at(3, [&] { t.keyboard.pushFunction(platform::kScanF1); });

  const WaitPolicy policy{kIdleLimit, kNoWarning, true, &news};
  const WaitResult result = waitForKey(t.door, policy);

  EXPECT_EQ(result.end, WaitEnd::PartyNews);
  EXPECT_EQ(t.uart.sent(),
            std::string(kActivated) + "quick question\r\n" + std::string(kTerminated) + "\r\n");
  EXPECT_FALSE(t.door.typedAhead.key.has_value());
  EXPECT_TRUE(t.door.session.online);
}

// The caller's time running out during a chat ends the session only once the sysop
// has ended the chat, and the waits of the chat do not wake for it meanwhile.
TEST(Chat, TimeThatRunsOutDuringTheChatEndsTheSessionAfterIt) {
  TestDoor t;
  t.remote();
  t.door.session.minutesAllowed = 1;
  t.keyboard.pushFunction(platform::kScanF1);
  t.waiter.at(1, [&] { t.clock.advanceMonotonic(std::chrono::minutes(2)); });
  t.waiter.at(2, [&] { t.uart.pushInput("still here\r"); });
  t.waiter.at(3, [&] { t.keyboard.pushFunction(platform::kScanF1); });

  EXPECT_THROW(idleWait(t.door, [] {}), testing::ProgramExit);
  EXPECT_EQ(t.uart.sent(), std::string(kActivated) + "still here\r\n" + std::string(kTerminated) +
                               "\r\n\r\nTime Expired.\r\n");
}

TEST(Chat, HangUpKeyStopsTheChatWithoutMessageAndTheCarrierCheckRestoresOnline) {
  TestDoor t;
  t.remote();
  t.keyboard.pushFunction(platform::kScanF10);

  runChat(t.door);

  EXPECT_EQ(t.uart.sent(), kActivated);
  EXPECT_TRUE(t.door.session.online);
  EXPECT_FALSE(t.door.chat.chatActive);
  EXPECT_EQ(statusLineDraws(t), 0);
}

TEST(Chat, LostCarrierStopsTheChatAndLeavesTheLineOffline) {
  TestDoor t;
  t.remote();
  // Here the carrier really goes, so unlike after the hang-up key the session must stay offline,
  // with DTR lowered.
  t.waiter.at(2, [&] { t.uart.dropCarrier(); });
  runChat(t.door);
  EXPECT_FALSE(t.door.session.online);
  EXPECT_FALSE(t.door.chat.chatActive);
  EXPECT_FALSE(t.uart.dtr());
  EXPECT_EQ(t.uart.sent(), kActivated);
}

// Three beeps once per key awaited, half-way; a caller silent for the whole idle limit
// puts the line offline, the chat stops without a word, and the carrier check after it
// finds the caller still there.
TEST(Chat, RemoteSilenceBeepsAtHalfAndStopsTheChatAtTheLimit) {
  TestDoor t;
  t.remote();
  // The first key comes 1000 waits after the half-way warning, so the warning for that key is out
  // before the key arrives.
  const long half = kIdleLimit / 2;
  const long keyAt = half + 1000;
  // Starts false, so the test also fails if the callback that sets it never runs.
  bool onlineBeforeLastPoll = false;
  t.waiter.at(keyAt, [&] { t.uart.pushInput("a"); });
  // The editor sleeps between polls only, so the second key's last poll follows wait
  // keyAt + kIdleLimit - 1.
  t.waiter.at(keyAt + kIdleLimit - 1, [&] { onlineBeforeLastPoll = t.door.session.online; });
  // Ends the test with an error if the chat misses its limit, where it would otherwise run on
  // without end.
  t.waiter.at(keyAt + 2 * kIdleLimit, [] { throw std::runtime_error("the chat never stopped"); });

  runChat(t.door);

  // The second warning shows that the idle count starts again with each key.
  EXPECT_EQ(t.uart.sent(),
            std::string(kActivated) + std::string(kIdleWarning) + "a" + std::string(kIdleWarning));
  EXPECT_EQ(t.waiter.inputWaits(), keyAt + kIdleLimit - 1);
  EXPECT_TRUE(onlineBeforeLastPoll);  // still online before the last poll
  EXPECT_TRUE(t.door.session.online);
  EXPECT_FALSE(t.door.chat.chatActive);
  EXPECT_EQ(statusLineDraws(t), 0);
  EXPECT_EQ(occurrences(t.uart.sent(), kTerminated), 0);
}

// The editor's wait is kIdleLimit polls: a key at the last of them still counts, and
// after it the line is offline.
TEST(LineEditor, KeyAtTheVeryLastPollCountsAndAfterItTheLineIsOffline) {
  struct Case {
    long keyAfterTick;
    bool online;
    const char* line;
  };
  // The key pushed at wait kIdleLimit - 1 is read by the last poll. Wait kIdleLimit is never
  // reached, so in the second case the key is not pushed at all and the line stays empty.
  for (const Case& c : {Case{kIdleLimit - 1, true, "q"}, Case{kIdleLimit, false, ""}}) {
    SCOPED_TRACE(c.keyAfterTick);
    TestDoor t;
    t.remote();
    t.waiter.at(c.keyAfterTick, [&] { t.uart.pushInput("q\r"); });
    std::string line;
    lineEditor(t.door, line, "W");
    EXPECT_EQ(t.door.session.online, c.online);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(t.uart.sent().substr(0, kIdleWarning.size()), kIdleWarning);
    // There is one wait fewer than there are polls, because the editor does not sleep after its
    // last poll.
    EXPECT_LE(t.waiter.inputWaits(), kIdleLimit - 1);
  }
}

TEST(LineEditor, LocalEditorWaitsForEverWithoutBeeping) {
  // Must stay above kIdleLimit, or the test would no longer show that a local session has no
  // limit.
  constexpr long kLongAfterTheLimit = 40000;
  TestDoor t;
  t.local();
  t.waiter.at(kLongAfterTheLimit, [&] { t.keyboard.pushText("ok\r"); });
  std::string line;
  lineEditor(t.door, line, "W");
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(t.console.output(), "ok\r\n");
  EXPECT_TRUE(t.door.session.online);
}

TEST(LineEditor, BackspaceAndDeleteEraseOnEitherSideButNotPastTheLineStart) {
  // Most terminals send DEL for Backspace: the caller's DEL erases as the sysop's does.
  for (const char erase : {'\b', '\x7f'}) {
    for (const bool fromCaller : {true, false}) {
      SCOPED_TRACE(std::string(fromCaller ? "caller " : "sysop ") + (erase == '\b' ? "BS" : "DEL"));
      TestDoor t;
      t.remote();
      const std::string typed = std::string(1, erase) + "ab" + std::string(3, erase) + "c\r";
      fromCaller ? t.uart.pushInput(typed) : t.keyboard.pushText(typed);
      std::string line;
      lineEditor(t.door, line, "W");
      EXPECT_EQ(line, "c");
      EXPECT_EQ(t.uart.sent(), "ab" + repeated(kErase, 2) + "c\r\n");
      EXPECT_EQ(t.console.output(), "ab" + repeated(kErase, 2) + "c\r\n");
      EXPECT_EQ(statusLineDraws(t), 1);
    }
  }
}

TEST(LineEditor, ControlKeysAreShownOnNeitherSideAndEveryOtherByteIsText) {
  std::string typed;
  for (int code = 0; code < 32; ++code) {
    if (code != platform::kEnterKey && code != platform::kBackspaceKey)
      typed += static_cast<char>(code);
  }
  typed += " ~\x05\x0e\x80\xff\r";
  for (const bool fromCaller : {true, false}) {
    SCOPED_TRACE(fromCaller ? "caller" : "sysop");
    TestDoor t;
    t.remote();
    fromCaller ? t.uart.pushInput(typed) : t.keyboard.pushText(typed);
    std::string line;
    lineEditor(t.door, line, "W");
    EXPECT_EQ(line, " ~\x80\xff");
    EXPECT_EQ(t.console.output(), " ~\x80\xff\r\n");
    EXPECT_EQ(t.uart.sent(), " ~\x80\xff\r\n");
  }
}

// The number carried is 78 less the position of the blank: 70 gives 8 and 40 gives 38. A blank at
// 39 would carry 39, and from there on nothing moves, so the cases at 40 and 39 stand on either
// side of that bound.
TEST(LineEditor, WordWrapAtTheEndOfAFullLine) {
  struct Case {
    const char* name;
    std::size_t blankPosition;  // 0: no blank
    int erases;
  };
  const Case cases[] = {
      {"last blank at 70 carries 8 characters", 70, 8},
      {"last blank at 40 carries 38 characters", 40, 38},
      {"last blank at 39 carries nothing", 39, 0},
      {"no blank carries nothing", 0, 0},
      {"line ending in a blank carries nothing", 78, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    const std::string full = fullLine(c.blankPosition);
    // With 0 erases this starts at the very end of the string, which substr() allows, and gives an
    // empty text.
    const std::string moved = full.substr(full.size() - c.erases);
    // Z is the 79th character, the one that no longer fits and sets off the wrap.
    t.keyboard.pushText(full + "Z");
    std::string line;

    lineEditor(t.door, line, "W");

    // Z is not echoed on the full line; it appears only with the carried text on the next one. The
    // blank itself stays at the end of the old line.
    EXPECT_EQ(t.uart.sent(), full + repeated(kErase, c.erases) + "\r\n");
    EXPECT_EQ(t.door.chat.carryText, moved + "Z");
    EXPECT_EQ(line, full.substr(0, full.size() - c.erases));
    EXPECT_EQ(statusLineDraws(t), 1);

    // Cleared so that the next check sees the second line alone: the editor must first show the
    // carried text again, then take new keys after it, and leave no carry behind.
    t.uart.clearSent();
    t.keyboard.pushText("!\r");
    lineEditor(t.door, line, "W");
    EXPECT_EQ(t.uart.sent(), moved + "Z!\r\n");
    EXPECT_EQ(line, moved + "Z!");
    EXPECT_EQ(t.door.chat.carryText, "");
  }
}

// In the chat a bracketed paste is text typed, from either side: the markers give
// nothing, the text between them is edited, echoed and wrapped as typed keys are.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::string_view kSysopF1 = "\x1bOP";

enum class Side { Caller, Sysop };

// Each read of the terminal comes at a tick of its own, after the keys before it are read.
void typeAtTicks(TestDoor& t, Side side, const std::vector<std::string>& reads, long firstTick) {
  long tick = firstTick;
  for (const std::string& read : reads) {
    t.waiter.at(tick++, [&t, side, read] {
      side == Side::Caller ? t.uart.pushInput(read) : t.keyboard.pushBytes(read);
    });
  }
}

std::string pasted(std::string_view text) {
  return std::string(kPasteStart) + std::string(text) + std::string(kPasteEnd);
}

TEST(ChatPaste, BracketedPasteIsTypedTextOnEitherSide) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string echoed;  // on both screens, between the chat's opening and its end
  };
  const std::string wrapped = fullLine(70) + "XY";
  const Case cases[] = {
      {"one read", {pasted("hello there") + "\r"}, "hello there\r\n"},
      {"markers and text split across reads",
       {"\x1b[20", "0~hel", "lo\x1b", "[2", "01~", "!\r"},
       "hello!\r\n"},
      {"CR ends a line, DEL erases, control bytes are shown nowhere",
       {pasted("ab\x7f"
               "c\x05\x0e\x01\rnext"),
        "\r"},
       "ab" + std::string(kErase) + "c\r\nnext\r\n"},
      {"a sequence inside the paste gives nothing", {pasted("a\x1b[1mb\x1b[0m") + "\r"}, "ab\r\n"},
      {"a pasted line longer than the chat's wraps as typed",
       {pasted(wrapped + "\r")},
       fullLine(70) + repeated(kErase, 8) + "\r\n" + fullLine(70).substr(70) + "XY\r\n"},
      {"a paste whose end has not come yet is text",
       {std::string(kPasteStart) + "hi", " you\r"},
       "hi you\r\n"},
  };
  for (const Side side : {Side::Caller, Side::Sysop}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(side == Side::Caller ? "caller: " : "sysop: ") + c.name);
      TestDoor t;
      t.remote().readAsTerminals();
      t.keyboard.pushFunction(platform::kScanF1);
      typeAtTicks(t, side, c.reads, 1);
      t.waiter.at(static_cast<long>(c.reads.size()) + 1,
                  [&] { t.keyboard.pushFunction(platform::kScanF1); });

      EXPECT_EQ(pollKey(t.door), kSysopChatKey);
      runChat(t.door);

      const std::string expected =
          std::string(kActivated) + c.echoed + std::string(kTerminated) + "\r\n";
      EXPECT_EQ(t.uart.sent(), expected);
      EXPECT_EQ(t.console.output(), expected);
      EXPECT_FALSE(t.uart.pastesAsText());
      EXPECT_FALSE(t.keyboard.pastesAsText());
    }
  }
}

// The chat ends while a paste is still coming: what follows is dropped up to its end,
// and the key after it counts at the menu again.
TEST(ChatPaste, PasteStillOpenWhenTheChatEndsIsDroppedFromThenOn) {
  for (const Side side : {Side::Caller, Side::Sysop}) {
    SCOPED_TRACE(side == Side::Caller ? "caller" : "sysop");
    TestDoor t;
    t.remote().readAsTerminals();
    t.keyboard.pushFunction(platform::kScanF1);
    typeAtTicks(t, side, {std::string(kPasteStart) + "hello"}, 1);
    t.waiter.at(2, [&] { t.keyboard.pushFunction(platform::kScanF1); });
    typeAtTicks(t, side, {" quit\r", std::string(kPasteEnd) + "x"}, 3);

    EXPECT_EQ(idleWait(t.door, [] {}), 'x');

    EXPECT_EQ(t.uart.sent(), std::string(kActivated) + "hello" + std::string(kTerminated) + "\r\n");
  }
}

// A paste whose end never came is over after a second's quiet: what is typed after that
// is typed text, and the chat's end drops nothing of what follows it.
TEST(ChatPaste, PasteWithoutAnEndIsOverOnceTheLineIsQuiet) {
  constexpr long kTwoSeconds = 200;
  for (const Side side : {Side::Caller, Side::Sysop}) {
    SCOPED_TRACE(side == Side::Caller ? "caller" : "sysop");
    TestDoor t;
    t.remote().readAsTerminals();
    t.keyboard.pushFunction(platform::kScanF1);
    typeAtTicks(t, side, {std::string(kPasteStart) + "hi"}, 1);
    typeAtTicks(t, side, {" ok\r"}, kTwoSeconds);
    t.waiter.at(kTwoSeconds + 1, [&] { t.keyboard.pushFunction(platform::kScanF1); });
    typeAtTicks(t, side, {"x"}, kTwoSeconds + 2);

    EXPECT_EQ(idleWait(t.door, [] {}), 'x');

    EXPECT_EQ(t.uart.sent(),
              std::string(kActivated) + "hi ok\r\n" + std::string(kTerminated) + "\r\n");
  }
}

// Outside a chat a paste gives no key on either side; the chat's mode does not outlive it.
TEST(ChatPaste, PasteOutsideTheChatGivesNoKey) {
  for (const Side side : {Side::Caller, Side::Sysop}) {
    SCOPED_TRACE(side == Side::Caller ? "caller" : "sysop");
    TestDoor t;
    t.remote().readAsTerminals();
    t.keyboard.pushFunction(platform::kScanF1);
    t.waiter.at(1, [&] { t.keyboard.pushFunction(platform::kScanF1); });
    typeAtTicks(t, side, {pasted("quit\r") + "y"}, 2);

    EXPECT_EQ(idleWait(t.door, [] {}), 'y');
    EXPECT_EQ(t.uart.sent(), std::string(kActivated) + std::string(kTerminated) + "\r\n");
  }
}

// The longest run of bytes sent between two line ends.
std::size_t longestSentLine(std::string_view sent) {
  std::size_t longest = 0;
  std::size_t start = 0;
  for (std::size_t end = sent.find("\r\n"); end != std::string_view::npos;
       end = sent.find("\r\n", start)) {
    longest = std::max(longest, end - start);
    start = end + 2;
  }
  return std::max(longest, sent.size() - start);
}

// A paste of a megabyte, and one that never ends: the chat wraps it line by line, the
// sysop's F1 ends the chat while the paste still comes, and the rest of the paste gives
// no key after the chat.
TEST(ChatPaste, LongAndEndlessPastesWrapAndF1StillEndsTheChat) {
  constexpr std::size_t kMegabyte = 1 << 20;
  constexpr std::size_t kReadSize = 4096;
  constexpr long kLastPasteRead = 400;
  constexpr long kF1AtRead = 300;
  // Sent for one line at most: the word carried from the line before, the line's
  // characters and the erases of the word carried on.
  constexpr std::size_t kLongestLine = kChatLineLength + 3 * kChatLineLength / 2;
  std::string words;
  while (words.size() < kMegabyte) words += "pasted words ";
  for (const bool endless : {false, true}) {
    SCOPED_TRACE(endless ? "endless" : "one megabyte");
    TestDoor t;
    t.remote().readAsTerminals();
    t.keyboard.pushFunction(platform::kScanF1);
    if (endless) {
      t.waiter.at(1, [&] { t.uart.pushInput(kPasteStart); });
      for (long tick = 2; tick <= kLastPasteRead; ++tick) {
        t.waiter.at(tick, [&, tick] {
          t.uart.pushInput(std::string_view(words).substr(0, kReadSize));
          if (tick == kF1AtRead) t.keyboard.pushBytes(kSysopF1);
        });
      }
    } else {
      t.waiter.at(1, [&] { t.uart.pushInput(pasted(words)); });
      t.waiter.at(2, [&] { t.keyboard.pushBytes(kSysopF1); });
    }
    // Two seconds after the last of the paste, a key.
    t.waiter.at(kLastPasteRead + 200, [&] { t.uart.pushInput("z"); });

    EXPECT_EQ(idleWait(t.door, [] {}), 'z');

    const std::string& sent = t.uart.sent();
    const std::size_t terminated = sent.find(kTerminated);
    ASSERT_NE(terminated, std::string::npos);
    const std::string_view chat = std::string_view(sent).substr(0, terminated);
    EXPECT_GT(chat.size(), endless ? kF1AtRead * kReadSize / 2 : kMegabyte);
    EXPECT_LE(longestSentLine(chat.substr(kActivated.size())), kLongestLine);
    EXPECT_FALSE(t.door.chat.chatActive);
  }
}

}  // namespace
}  // namespace gax::door
