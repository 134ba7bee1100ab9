/*
 * Checks on a pseudo-terminal that raw keyboard mode is set while a guard lives and that the
 * original settings come back however the program ends. Guards ending in scope are tested in this
 * process. Endings by signal, exit or failure need a process that really dies, so the fixture
 * forks a child that sets the mode and reports over a pipe. The parent then reads the settings
 * through its own pty descriptors, which outlive the child.
 */
#include "platform/posix/terminal_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doubles/pty_support.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/signals.h"

namespace {

using gax::platform::installSignalHandlers;
using gax::platform::makeKeyboardRaw;
using gax::platform::restoreAllTerminals;
using gax::platform::TerminalModeGuard;

// A pseudo-terminal whose slave stands for the sysop's terminal, in the kernel's
// default cooked mode.
using gax::testing::Pty;

// Compares the four flag words and the control characters; line speeds are not looked at.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Keys must arrive byte by byte, unechoed and unchanged: without ICRNL Enter stays CR, and without
// ISIG Ctrl-C is a byte instead of a signal. VMIN 1 with VTIME 0 makes a read wait for one byte
// with no time limit.
bool isKeyboardRaw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_iflag & (ICRNL | IXON)) == 0 &&
         (t.c_cflag & CSIZE) == CS8 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

// Touches only an output flag, so its effect can be told apart from that of makeKeyboardRaw on the
// same terminal.
void clearOutputProcessing(termios& t) {
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
}

class TerminalMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.slave, 0) << "no pseudo-terminal: " << std::strerror(errno);
    original = pty.settings();
    // If the terminal began raw, seeing it raw later would prove nothing.
    ASSERT_FALSE(isKeyboardRaw(original));
  }

  // Runs `body` in a child holding the pty in raw mode. The child says when the mode is
  // set and waits; the parent notes the mode, then sends `signalNumber` if one is given,
  // or else lets the child go on. Gives the child's wait status.
  template <typename Body>
  int runRawChild(Body body, int stderrPipe = -1, int signalNumber = 0) {
    // The ready pipe carries the child's mark to the parent, and the go pipe carries the parent's
    // release to the child.
    int ready[2];
    int go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    // Output still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      close(go[1]);
      if (stderrPipe >= 0) dup2(stderrPipe, STDERR_FILENO);
      const rlimit noCore{0, 0};  // SIGQUIT would leave one
      setrlimit(RLIMIT_CORE, &noCore);
      // The handlers must be in place before the mark is written, since the parent may send its
      // signal as soon as it has read it.
      installSignalHandlers();
      auto guard = TerminalModeGuard::apply(pty.slave, makeKeyboardRaw);
      char mark = guard ? 'r' : 'x';
      // Status 100 means the handshake failed, 101 below that the body returned. _exit runs no
      // destructors, so the guard's own end never restores the terminal here.
      if (write(ready[1], &mark, 1) != 1 || read(go[0], &mark, 1) != 1) _exit(100);
      body();
      _exit(101);
    }
    // With the parent's copy closed, the read below gets end of file instead of hanging if the
    // child dies before it writes.
    close(ready[1]);
    close(go[0]);
    char mark = 0;
    EXPECT_EQ(read(ready[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'r');
    // The child is blocked reading the go pipe now, so the mode cannot change under this look.
    rawSeenInChild = isKeyboardRaw(pty.settings());
    if (signalNumber != 0) {
      kill(child, signalNumber);
    } else {
      EXPECT_EQ(write(go[1], "g", 1), 1);
    }
    // A child that outlived the signal would read end of file here and leave with 100, so the wait
    // below still ends.
    close(go[1]);
    return waitFor(child, ready[0]);
  }

  static int waitFor(pid_t child, int readyPipe) {
    close(readyPipe);
    int status = 0;
    // A signal arriving in the parent can interrupt the wait, which is then simply begun again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  Pty pty;
  termios original{};
  bool rawSeenInChild = false;
};

TEST_F(TerminalMode, KeyboardRawWhileTheGuardLivesAndRestoredAfter) {
  {
    std::string error;
    auto guard = TerminalModeGuard::apply(pty.slave, makeKeyboardRaw, &error);
    ASSERT_NE(guard, nullptr) << error;
    termios raw = pty.settings();
    EXPECT_TRUE(isKeyboardRaw(raw));
    EXPECT_EQ(raw.c_oflag, original.c_oflag);  // output processing is left alone
  }
  EXPECT_TRUE(sameSettings(pty.settings(), original));
}

TEST_F(TerminalMode, NoGuardForADescriptorThatIsNoTerminal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string error;
  // A pipe end has no terminal settings to read, so there is no guard, only the reason.
  EXPECT_EQ(TerminalModeGuard::apply(ends[0], makeKeyboardRaw, &error), nullptr);
  EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
  close(ends[0]);
  close(ends[1]);
}

TEST_F(TerminalMode, RestoreAllPutsBackWhatWasFoundFirstAndGuardsDoNotUndoIt) {
  auto keyboard = TerminalModeGuard::apply(pty.slave, makeKeyboardRaw);
  // This guard finds the terminal already raw. Putting back what it found would leave it raw, so
  // the restore must go by the settings from before the first guard.
  auto second = TerminalModeGuard::apply(pty.slave, clearOutputProcessing);
  ASSERT_TRUE(keyboard && second);
  restoreAllTerminals();
  EXPECT_TRUE(sameSettings(pty.settings(), original));
  // The exit path has restored them: the guards' own ends must not bring raw back.
  second.reset();
  keyboard.reset();
  EXPECT_TRUE(sameSettings(pty.settings(), original));
}

TEST_F(TerminalMode, GuardsOnOneTerminalEndingOutOfOrderLeaveTheOriginal) {
  auto keyboard = TerminalModeGuard::apply(pty.slave, makeKeyboardRaw);
  auto line = TerminalModeGuard::apply(pty.slave, clearOutputProcessing);
  ASSERT_TRUE(keyboard && line);
  // The first guard ends while the second still holds the terminal: both changes stay until the
  // last guard goes.
  keyboard.reset();
  termios stillHeld = pty.settings();
  EXPECT_TRUE(isKeyboardRaw(stillHeld));
  EXPECT_EQ(stillHeld.c_oflag & OPOST, 0u);
  line.reset();
  EXPECT_TRUE(sameSettings(pty.settings(), original));
}

TEST_F(TerminalMode, RestoredWhenTheProgramIsEndedBySignal) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGQUIT}) {
    // The body is empty because the signal should end the child while it still waits for the go
    // byte.
    int status = runRawChild([] {}, -1, signalNumber);
    EXPECT_TRUE(rawSeenInChild);
    // Ended by the signal itself, so that whoever started the program can tell.
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signalNumber;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(sameSettings(pty.settings(), original)) << "signal " << signalNumber;
  }
}

TEST_F(TerminalMode, HangupIsNotedAndBrokenPipeIsIgnored) {
  int status = runRawChild([] {
    // raise returns only after the handler has run, so the hangup is already noted when it is
    // asked for below.
    raise(SIGHUP);
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    // With no reader left, the write fails with EPIPE. Were SIGPIPE not ignored, it would kill the
    // child and WIFEXITED would be false.
    close(ends[0]);
    char byte = 'x';
    bool brokenPipeReported = write(ends[1], &byte, 1) < 0 && errno == EPIPE;
    _exit(gax::platform::hangupSignalled() && brokenPipeReported ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixProcess, ArgumentsAfterTheProgramName) {
  char name[] = "gax";
  char option[] = "-QBBS";
  char node[] = "/bbs/node1";
  char* argv[] = {name, option, node, nullptr};
  gax::platform::PosixProcess process(3, argv);
  EXPECT_EQ(process.arguments(), (std::vector<std::string>{"-QBBS", "/bbs/node1"}));
}

TEST_F(TerminalMode, ProcessExitRestoresTheTerminalAndGivesTheStatus) {
  int status = runRawChild([] {
    char name[] = "gax";
    char* argv[] = {name, nullptr};
    // If exit came back, the child would end with 101 instead of 3.
    gax::platform::PosixProcess(1, argv).exit(3);
  });
  EXPECT_TRUE(rawSeenInChild);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(sameSettings(pty.settings(), original));
}

TEST_F(TerminalMode, ProcessFailRestoresTheTerminalAndReportsOnStandardError) {
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  int status = runRawChild(
      [] {
        char name[] = "gax";
        char* argv[] = {name, nullptr};
        gax::platform::PosixProcess(1, argv).fail("cannot open COM1 (/dev/ttyS0): No such file");
      },
      errors[1]);
  // The child is gone and this was the last write end, so the read below cannot block even if
  // nothing was written.
  close(errors[1]);
  std::string message(256, '\0');
  ssize_t length = read(errors[0], message.data(), message.size());
  close(errors[0]);
  // A failed read gives -1, which counts as an empty message.
  message.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  EXPECT_EQ(message, "gax: cannot open COM1 (/dev/ttyS0): No such file\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(sameSettings(pty.settings(), original));
}

}  // namespace
