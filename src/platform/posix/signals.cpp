#include "platform/posix/signals.h"

#include <signal.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/removal_at_end.h"
#include "platform/posix/terminal_mode.h"

namespace gax::platform {
namespace {

// What the handlers note for the program: a handler is given nothing but the signal's
// number, so these flags are the one way it has to tell the program.
volatile std::sig_atomic_t hangupArrived = 0;
volatile std::sig_atomic_t continuedArrived = 0;

void restoreAndEnd(int signalNumber) {
  // The handler was installed with SA_RESETHAND, so raising the signal again ends the
  // program with the default action once the handler returns, and the exit status
  // tells which signal it was.
  int savedErrno = errno;
  restoreAllTerminals();
  // What would tell the other processes that this one is still there goes with it.
  removeFilesAtEnd();
  raise(signalNumber);
  errno = savedErrno;
}

void noteHangup(int) {
  hangupArrived = 1;
}

// Ctrl-Z from the sysop's shell: the shell gets its terminal back in the mode it knows,
// and the program stops until SIGCONT.
void stopWithTerminalsBack(int) {
  int savedErrno = errno;
  lendTerminalsBack();
  raise(SIGSTOP);
  errno = savedErrno;
}

// Whatever the shell did to the terminals meanwhile, the program's modes come back.
void continueInOwnModes(int) {
  int savedErrno = errno;
  takeTerminalsAgain();
  continuedArrived = 1;
  errno = savedErrno;
}

void setHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  setHandler(SIGTERM, restoreAndEnd, SA_RESETHAND);
  setHandler(SIGINT, restoreAndEnd, SA_RESETHAND);
  setHandler(SIGQUIT, restoreAndEnd, SA_RESETHAND);
  setHandler(SIGHUP, noteHangup, SA_RESTART);
  setHandler(SIGTSTP, stopWithTerminalsBack, SA_RESTART);
  setHandler(SIGCONT, continueInOwnModes, SA_RESTART);
  setHandler(SIGPIPE, SIG_IGN, 0);
  // SIGHUP and SIGCONT wait, pending, until the program sleeps (the event waiter lets
  // them in there): a hang-up or a continue that came just before a long sleep must end
  // that sleep, or the program would sleep on without seeing it. A stopped program is
  // continued all the same; only the handler waits for the sleep.
  sigset_t seenInTheWaits;
  sigemptyset(&seenInTheWaits);
  sigaddset(&seenInTheWaits, SIGHUP);
  sigaddset(&seenInTheWaits, SIGCONT);
  sigprocmask(SIG_BLOCK, &seenInTheWaits, nullptr);
}

bool hangupSignalled() noexcept {
  if (hangupArrived != 0) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGHUP) == 1;
}

bool hangupSeenByWaits() noexcept {
  return hangupArrived != 0;
}

bool continuedSinceAsked() noexcept {
  if (continuedArrived == 0) return false;
  continuedArrived = 0;
  return true;
}

}  // namespace gax::platform
