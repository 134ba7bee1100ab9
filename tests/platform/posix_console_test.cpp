/*
 * Drives a console that passes screens on to a terminal, with a pipe, a socket pair or a
 * pseudo-terminal in the terminal's place. Text given to write is gathered and reaches the
 * descriptor at flushWithinStallBound or when the console is destroyed, so the tests flush before
 * they read the other end. On the way a screen clear gets a cursor home added, and high bytes
 * become UTF-8 if the terminal uses it. Further tests cover a terminal that is full, slow or gone,
 * and the choice of UTF-8 from the locale.
 */
#include "platform/terminal/posix_console.h"
#include "doubles/pty_support.h"
#include "platform/locale_support.h"
#include "platform/pipe_support.h"
#include "platform/text/cp437.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using gax::platform::terminal::PosixConsole;

using gax::testing::Pipe;

// One input with the bytes expected on each kind of terminal; the two differ only in high bytes
// outside escape sequences.
struct TranslationCase {
  const char* name;
  std::string given;
  std::string onUtf8Terminal;
  std::string onCp437Terminal;
};

TEST(PosixConsole, InterpretsTheScreensAsAnsiSysWould) {
  const std::vector<TranslationCase> cases{
      {"clear homes the cursor", "\x1b[2J", "\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
      {"other erases stay", "\x1b[K\x1b[J", "\x1b[K\x1b[J", "\x1b[K\x1b[J"},
      {"colours and positions stay", "\x1b[0m\x1b[44m\x1b[37m\x1b[12;40H",
       "\x1b[0m\x1b[44m\x1b[37m\x1b[12;40H", "\x1b[0m\x1b[44m\x1b[37m\x1b[12;40H"},
      {"control characters stay", "\a\b\r\n\f\x13", "\a\b\r\n\f\x13", "\a\b\r\n\f\x13"},
      {"box drawing", "\xC9\xCD\xBB", "\u2554\u2550\u2557", "\xC9\xCD\xBB"},
      {"high bytes between sequences", "A\x1b[1m\xDB\xB0\x1b[0m\x81",
       "A\x1b[1m\u2588\u2591\x1b[0m\u00FC", "A\x1b[1m\xDB\xB0\x1b[0m\x81"},
      {"byte after a lone ESC is part of its sequence", "\x1b\xB0", "\x1b\xB0", "\x1b\xB0"},
      {"broken-off sequence", "\x1b[1\r\xB0", "\x1b[1\r\u2591", "\x1b[1\r\xB0"},
  };
  for (bool utf8 : {true, false}) {
    for (const TranslationCase& c : cases) {
      // A new pipe and console for each case, since a sequence left open by one case would claim
      // the first bytes of the next.
      Pipe terminal;
      PosixConsole console(terminal.writeEnd, utf8);
      console.write(c.given);
      console.flushWithinStallBound();
      EXPECT_EQ(terminal.take(), utf8 ? c.onUtf8Terminal : c.onCp437Terminal)
          << c.name << (utf8 ? " (UTF-8)" : " (code page 437)");
    }
  }
}

TEST(PosixConsole, SequenceSplitAcrossWritesIsStillOneSequence) {
  Pipe terminal;
  PosixConsole console(terminal.writeEnd, true);
  auto writeAndFlush = [&](std::string_view bytes) {
    console.write(bytes);
    console.flushWithinStallBound();
  };
  // Each part goes out at its flush; the home follows the clear's last byte.
  writeAndFlush("\x1b");
  EXPECT_EQ(terminal.take(), "\x1b");
  writeAndFlush("[2");
  EXPECT_EQ(terminal.take(), "[2");
  writeAndFlush("J");
  EXPECT_EQ(terminal.take(), "J\x1b[H");
  writeAndFlush("\x1b[1");
  writeAndFlush("m\xB0");
  EXPECT_EQ(terminal.take(), "\x1b[1m\u2591");
  writeAndFlush("\x1b");
  writeAndFlush("\xB0");
  EXPECT_EQ(terminal.take(), "\x1b\xB0");
}

// A socket of packets keeps the boundary of every write: one message is one write.
TEST(PosixConsole, WritesGatherUntilTheFlushAndLeaveInOneWrite) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  {
    PosixConsole console(ends[1], false);
    console.write("\x1b[2J");
    console.write("menu");
    console.write("\r\n");
    // With a timeout of zero poll only looks, and 0 means that no message has left yet.
    pollfd watched{ends[0], POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, 0), 0) << "written before the flush";
    console.flushWithinStallBound();
    console.write("rest");
  }  // the destructor hands over the rest
  char message[256];
  // A missing message gives -1 instead of blocking, and the assertion then ends the test.
  ssize_t count = recv(ends[0], message, sizeof message, MSG_DONTWAIT);
  ASSERT_GT(count, 0);
  // Three writes arrive as one message of 4 + 3 + 4 + 2 = 13 bytes, the added home included.
  EXPECT_EQ(std::string(message, static_cast<std::size_t>(count)), "\x1b[2J\x1b[Hmenu\r\n");
  count = recv(ends[0], message, sizeof message, MSG_DONTWAIT);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(message, static_cast<std::size_t>(count)), "rest");
  close(ends[0]);
  close(ends[1]);
}

// The sysop's terminal takes nothing: a burst waits for it no longer than the bound,
// later bursts are dropped at once, and output resumes when it reads again. The
// board's blocking file description is never left non-blocking.
TEST(PosixConsole, StalledTerminalDropsOutputInsteadOfHoldingTheProgram) {
  constexpr std::chrono::milliseconds kShortBound{50};
  Pipe terminal;
  // A Linux pipe usually holds 64 KiB, just the size of the screen below, so at its usual size it
  // would take everything and never stall.
  fcntl(terminal.writeEnd, F_SETPIPE_SZ, 4096);
  PosixConsole console(terminal.writeEnd, false, kShortBound);
  const std::string screen(64 * 1024, 'x');
  console.write(screen);
  console.flushWithinStallBound();
  EXPECT_TRUE(console.connected());
  console.write("dropped while stalled");
  console.flushWithinStallBound();
  EXPECT_EQ(fcntl(terminal.writeEnd, F_GETFL) & O_NONBLOCK, 0);

  // This is the part of the first burst that fitted. Reading it also makes the room that lets the
  // last burst through.
  const std::string taken = terminal.take();
  EXPECT_FALSE(taken.empty());
  EXPECT_LT(taken.size(), screen.size());
  EXPECT_EQ(taken.find_first_not_of('x'), std::string::npos) << "the dropped burst arrived";

  console.write("reading again");
  console.flushWithinStallBound();
  EXPECT_EQ(terminal.take(), "reading again");
  EXPECT_FALSE(console.terminalGone());
}

TEST(PosixConsole, EveryHighByteIsItsCodePage437Character) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter here";
  // The counter is an int because an eight-bit one would wrap from 0xFF to 0 and the loop would
  // not end.
  for (int value = 0x80; value <= 0xFF; ++value) {
    char in = static_cast<char>(value);
    char out[8] = {};
    // iconv moves the pointers and lowers the counts it is given, so they are set up again for
    // each byte.
    char* inPtr = &in;
    char* outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    // The space used up is the length of the character: 0xC4 becomes three bytes, which leaves 5
    // of 8.
    std::string expected(out, sizeof out - outLeft);
    std::string actual;
    gax::platform::text::appendCp437AsUtf8(static_cast<std::uint8_t>(value), actual);
    EXPECT_EQ(actual, expected) << "byte " << std::hex << value;
  }
  iconv_close(converter);
}

TEST(PosixConsole, DisabledWritesNothing) {
  Pipe terminal;
  PosixConsole console(terminal.writeEnd, false);
  console.setEnabled(false);
  console.write("for the caller only\r\n");
  console.flushWithinStallBound();
  EXPECT_EQ(terminal.take(), "");
  // Text written while the console was disabled is not kept for later: only the new text may
  // arrive.
  console.setEnabled(true);
  console.write("back");
  console.flushWithinStallBound();
  EXPECT_EQ(terminal.take(), "back");
}

TEST(PosixConsole, TerminalGoneSilencesItWithoutFailing) {
  gax::testing::Pty pty;
  ASSERT_GE(pty.slave, 0);
  PosixConsole console(pty.slave, false);
  EXPECT_FALSE(console.terminalGone());
  pty.closeMaster();  // the sysop's terminal window is closed: writes fail with EIO
  console.write("\x1b[2Jmenu\r\n");
  EXPECT_FALSE(console.terminalGone()) << "nothing was written yet";
  // The flush is the first real write to the descriptor, so the loss can only show from here on.
  console.flushWithinStallBound();
  EXPECT_FALSE(console.connected());
  EXPECT_TRUE(console.terminalGone()) << "a local session ends on it";
  // Output after the loss has nothing to check but that both calls return.
  console.write("more");
  console.flushWithinStallBound();
}

TEST(PosixConsole, BrokenPipeSilencesIt) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // Under the default action, writing to a pipe without a reader would kill the test process; with
  // the signal ignored the write fails with EPIPE.
  sigaction(SIGPIPE, &ignore, &previous);  // as the program runs
  Pipe terminal;
  terminal.closeReadEnd();
  PosixConsole console(terminal.writeEnd, false);
  console.write("text");
  console.flushWithinStallBound();
  EXPECT_FALSE(console.connected());
  EXPECT_TRUE(console.terminalGone());
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(PosixConsole, NonBlockingTerminalThatIsFullIsWaitedForNotDroppedFrom) {
  Pipe terminal;
  fcntl(terminal.writeEnd, F_SETFL, fcntl(terminal.writeEnd, F_GETFL) | O_NONBLOCK);
  std::string screens;
  // About a megabyte is far more than the pipe holds, so the console must meet a full pipe unless
  // the reader keeps up. The numbers make every line different, so a lost or misplaced piece
  // shows.
  for (int index = 0; screens.size() < 1000000; ++index) {
    screens += "\x1b[2J line " + std::to_string(index) + "\r\n";
  }
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t count;
    while ((count = read(terminal.readEnd, chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(count));
    }
  });
  PosixConsole console(terminal.writeEnd, false);
  console.write(screens);
  console.flushWithinStallBound();
  EXPECT_TRUE(console.connected());
  // The reader's loop ends only when no write end is open; without this close the join would hang.
  close(terminal.writeEnd);
  // Keeps the Pipe's destructor from closing the same descriptor number a second time.
  terminal.writeEnd = -1;
  // The reader appends to `received` without a lock, so the string may be looked at only after the
  // join.
  reader.join();
  std::string expected;
  // Builds the expected bytes by adding a home after each four-byte clear. The first clear is at 0
  // and the next at 13, so the second pass copies the 9 bytes from 4 on. The text after the last
  // clear is copied as it is.
  for (std::size_t at = 0; at < screens.size();) {
    std::size_t clear = screens.find("\x1b[2J", at);
    if (clear == std::string::npos) {
      expected += screens.substr(at);
      break;
    }
    expected += screens.substr(at, clear - at) + "\x1b[2J\x1b[H";
    at = clear + 4;
  }
  EXPECT_EQ(received.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
  EXPECT_TRUE(received == expected);
}

// The console that decides from the locale asks it at its first write, not when it is
// made: one that is never written to (the caller on standard input and output) never
// looks the locale up. So the locale in force at the first write is the one that counts.
TEST(PosixConsole, TheLocaleIsAskedAtTheFirstWrite) {
  if (!gax::testing::haveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale here";
  Pipe terminal;
  std::optional<gax::testing::ScopedLcAll> locale;
  locale.emplace("C");
  PosixConsole console(terminal.writeEnd);
  // emplace destroys the old override first, which puts the original value back, and the new one
  // then saves that value again. So the original survives every switch.
  locale.emplace("C.UTF-8");
  console.write("\xC4");
  console.flushWithinStallBound();
  EXPECT_EQ(terminal.take(), "\xE2\x94\x80");  // U+2500, the box line
  // Decided once: a later change of the locale changes nothing.
  locale.emplace("C");
  console.write("\xC4");
  console.flushWithinStallBound();
  EXPECT_EQ(terminal.take(), "\xE2\x94\x80");
}

TEST(PosixConsole, Utf8IsDecidedByTheUsersLocale) {
  locale_t available = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (available == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale here";
  freelocale(available);
  const char* saved = std::getenv("LC_ALL");
  // Copied before setenv, which may overwrite the string that getenv returned.
  std::string savedValue = saved != nullptr ? saved : "";
  setenv("LC_ALL", "C", 1);
  bool utf8UnderC = gax::platform::terminal::localeUsesUtf8();
  // LC_ALL outranks LC_CTYPE and LANG, so setting it alone decides. The second call must look at
  // the environment again and not repeat its first answer.
  setenv("LC_ALL", "C.UTF-8", 1);
  bool utf8UnderUtf8 = gax::platform::terminal::localeUsesUtf8();
  if (saved != nullptr) {
    setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_FALSE(utf8UnderC);
  EXPECT_TRUE(utf8UnderUtf8);
}

}  // namespace
