#include "platform/terminal/posix_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/pty_support.h"

namespace {

using namespace std::chrono_literals;
using gax::platform::LocalKey;
using gax::platform::PosixKeyboard;
using Keys = std::vector<LocalKey>;
using gax::testing::Pty;

// Long enough for any machine; the tests wait for bytes, never for a time.
constexpr int kPatienceMs = 10000;

// A hang-up counts as readable too, because poll reports it unasked. The caller then reads again,
// and that read is what finds the end.
bool waitReadable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, kPatienceMs) > 0;
}

// The terminal passes typed bytes on in its own time.
bool waitUntilPending(int descriptor, int count) {
  for (int attempt = 0; attempt < kPatienceMs; ++attempt) {
    int pending = 0;
    // FIONREAD gives the number of bytes waiting, where poll would already be content with the
    // first of them.
    if (ioctl(descriptor, FIONREAD, &pending) == 0 && pending >= count) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

// Reads until `count` keys have come, waiting on the keyboard's descriptor between
// empty reads as the program's waits do, and telling the keyboard what the wait saw.
Keys readKeys(PosixKeyboard& keyboard, std::size_t count) {
  Keys keys;
  while (keys.size() < count) {
    LocalKey key = keyboard.readKey();
    if (key != LocalKey::none()) {
      keys.push_back(key);
      continue;
    }
    keyboard.prepareForWait(gax::platform::wait::Purpose::Input, {});
    if (keyboard.inputDescriptor() < 0 || !waitReadable(keyboard.inputDescriptor())) break;
    keyboard.told(gax::platform::wait::Outcome::Ready);
  }
  return keys;
}

class PosixKeyboardOnPty : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a descriptor of
  // -1.
  void SetUp() override { ASSERT_GE(pty.slave, 0) << "no pseudo-terminal"; }
  Pty pty;
  gax::testing::FakeClock clock;
};

TEST_F(PosixKeyboardOnPty, DecodesTheSysopsFunctionKeysTypedOnTheTerminal) {
  PosixKeyboard keyboard(pty.slave, clock);
  // Function keys come in two forms here: ESC O S is F4, while ESC [ 13 ~ is F3. Delete (0x7f)
  // becomes backspace, 8, and carriage return stays 13.
  pty.type(
      "\x1bOP"
      "a\x1b[13~"
      "\x1bOS"
      "\x7f\r"
      "\x1b[21~");
  EXPECT_EQ(readKeys(keyboard, 7),
            (Keys{LocalKey::function(gax::platform::kScanF1), LocalKey::character('a'),
                  LocalKey::function(gax::platform::kScanF3),
                  LocalKey::function(gax::platform::kScanF4), LocalKey::character(8),
                  LocalKey::character(13), LocalKey::function(gax::platform::kScanF10)}));
}

TEST_F(PosixKeyboardOnPty, RawWhileEnabledAndTheTerminalRestoredOtherwise) {
  const tcflag_t cooked = pty.settings().c_lflag;
  // Without line mode at the start, the later comparisons could not tell a restored terminal from
  // an untouched one.
  ASSERT_NE(cooked & ICANON, 0u);
  {
    PosixKeyboard keyboard(pty.slave, clock);
    EXPECT_EQ(pty.settings().c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(keyboard.inputDescriptor(), pty.slave);

    keyboard.setEnabled(false);
    EXPECT_EQ(pty.settings().c_lflag, cooked);
    EXPECT_EQ(keyboard.inputDescriptor(), -1);
    pty.type("q");
    EXPECT_EQ(keyboard.readKey(), LocalKey::none());  // never read while disabled

    keyboard.setEnabled(true);
    EXPECT_EQ(pty.settings().c_lflag & ICANON, 0u);
    // Typed while cooked, so it waits for a line end; a raw-mode read then takes both.
    pty.type("\n");
    EXPECT_EQ(readKeys(keyboard, 2), (Keys{LocalKey::character('q'), LocalKey::character(10)}));
  }
  EXPECT_EQ(pty.settings().c_lflag, cooked);
}

TEST_F(PosixKeyboardOnPty, StartedDisabledLeavesTheTerminalAlone) {
  const tcflag_t cooked = pty.settings().c_lflag;
  PosixKeyboard keyboard(pty.slave, clock, false);
  EXPECT_EQ(pty.settings().c_lflag, cooked);
  EXPECT_EQ(keyboard.inputDescriptor(), -1);
  EXPECT_FALSE(keyboard.hasBufferedInput());
}

// The key polls between two waits (one after every line sent) read the terminal only
// when the last wait said something may have come: after a wait that watched it to the
// end and saw nothing, a key typed since waits for the next wait, which sees it.
TEST_F(PosixKeyboardOnPty, ReadsOnlyWhenTheLastWaitSaysSomethingMayHaveCome) {
  using gax::platform::wait::Outcome;
  using gax::platform::wait::Purpose;
  struct Case {
    const char* name;
    Purpose purpose;
    Outcome outcome;
    bool reads;
  };
  const Case cases[] = {
      {"a quiet wait for a key", Purpose::Input, Outcome::Quiet, false},
      {"a quiet pause", Purpose::Other, Outcome::Quiet, false},
      {"a wait that saw input", Purpose::Input, Outcome::Ready, true},
      {"a wait a signal cut short", Purpose::Input, Outcome::Interrupted, true},
      {"a wait for room on the line", Purpose::Output, Outcome::Unwatched, true},
  };
  PosixKeyboard keyboard(pty.slave, clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyboard.readKey(), LocalKey::none());  // a look that found nothing
    keyboard.prepareForWait(c.purpose, {});
    keyboard.told(c.outcome);
    pty.type("k");
    ASSERT_TRUE(waitUntilPending(pty.slave, 1));
    EXPECT_EQ(keyboard.readKey(), c.reads ? LocalKey::character('k') : LocalKey::none());
    if (!c.reads) EXPECT_EQ(readKeys(keyboard, 1), Keys{LocalKey::character('k')});
  }
}

TEST_F(PosixKeyboardOnPty, LoneEscapeAsksTheWaitToLookAgainAtTheEndOfItsQuietTime) {
  PosixKeyboard keyboard(pty.slave, clock);
  pty.type("\x1b");
  ASSERT_TRUE(waitReadable(pty.slave));
  const auto typedAt = clock.monotonicNow();
  EXPECT_EQ(keyboard.readKey(), LocalKey::none());
  EXPECT_FALSE(keyboard.hasBufferedInput());  // so that the waits sleep meanwhile
  // Nothing else will wake the wait: no more bytes come for a lone ESC.
  const auto need = keyboard.prepareForWait(gax::platform::wait::Purpose::Input, typedAt);
  EXPECT_EQ(need.lookAgainBy, std::optional(typedAt + 50ms));
  EXPECT_EQ(keyboard.prepareForWait(gax::platform::wait::Purpose::Output, typedAt).lookAgainBy,
            std::nullopt);
  clock.advanceMonotonic(49ms);
  EXPECT_EQ(keyboard.readKey(), LocalKey::none());
  clock.advanceMonotonic(1ms);
  EXPECT_EQ(keyboard.readKey(), LocalKey::character(gax::platform::kEscapeKey));
  EXPECT_EQ(keyboard.prepareForWait(gax::platform::wait::Purpose::Input, typedAt).lookAgainBy,
            std::nullopt);
}

TEST_F(PosixKeyboardOnPty, NothingButALoneEscapeAsksForALookAgain) {
  // A begun sequence, an unfinished character and keys read or waiting: the next byte
  // or the descriptor wakes the wait, and a timer would only cost wake-ups.
  const std::vector<std::string> typed{"", "a", "\x1b[", "\x1b[1;", "\x1bO", "\xc3"};
  for (const std::string& bytes : typed) {
    PosixKeyboard keyboard(pty.slave, clock);
    keyboard.setUtf8Input(true);
    if (!bytes.empty()) {
      pty.type(bytes);
      ASSERT_TRUE(waitUntilPending(pty.slave, static_cast<int>(bytes.size())));
    }
    keyboard.readKey();
    const auto need =
        keyboard.prepareForWait(gax::platform::wait::Purpose::Input, clock.monotonicNow());
    EXPECT_EQ(need.lookAgainBy, std::nullopt) << ::testing::PrintToString(bytes);
  }
}

TEST_F(PosixKeyboardOnPty, BurstLeavesKeysBufferedForTheWaits) {
  PosixKeyboard keyboard(pty.slave, clock);
  pty.type("abc");
  ASSERT_TRUE(waitUntilPending(pty.slave, 3));
  EXPECT_EQ(keyboard.readKey(), LocalKey::character('a'));
  // All three came with one read: a wait must not sleep while two are still here.
  EXPECT_TRUE(keyboard.hasBufferedInput());
  EXPECT_EQ(keyboard.readKey(), LocalKey::character('b'));
  EXPECT_EQ(keyboard.readKey(), LocalKey::character('c'));
  EXPECT_FALSE(keyboard.hasBufferedInput());
}

TEST_F(PosixKeyboardOnPty, TerminalGoneMakesTheKeyboardQuietForGood) {
  PosixKeyboard keyboard(pty.slave, clock);
  EXPECT_FALSE(keyboard.terminalGone());
  pty.closeMaster();
  EXPECT_EQ(keyboard.readKey(), LocalKey::none());
  EXPECT_FALSE(keyboard.connected());
  EXPECT_TRUE(keyboard.terminalGone()) << "a local session ends on it";
  EXPECT_EQ(keyboard.inputDescriptor(), -1);  // no wait may spin on the hang-up
  EXPECT_EQ(keyboard.readKey(), LocalKey::none());
}

TEST(PosixKeyboard, StandardInputThatIsNoTerminalIsReadAsItIsUntilItsEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  gax::testing::FakeClock clock;
  PosixKeyboard keyboard(ends[0], clock);
  ASSERT_EQ(write(ends[1], "x\x7f\x1bOR", 5), 5);
  // With the write end closed, the reader meets the end of input right after these five bytes,
  // which make three keys.
  close(ends[1]);
  EXPECT_EQ(readKeys(keyboard, 3), (Keys{LocalKey::character('x'), LocalKey::character(8),
                                         LocalKey::function(gax::platform::kScanF3)}));
  EXPECT_FALSE(keyboard.terminalGone()) << "not before the end is read";
  EXPECT_EQ(readKeys(keyboard, 1), Keys{});
  EXPECT_FALSE(keyboard.connected());
  EXPECT_TRUE(keyboard.terminalGone());
  close(ends[0]);
}

}  // namespace
