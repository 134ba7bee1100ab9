#pragma once

// The program's signal policy: the handlers and what they note. Handlers only restore
// terminals and set flags; the program reads the flags where it looks at its devices.
namespace gax::platform {

// SIGTERM, SIGINT and SIGQUIT restore the terminals, remove the files registered in
// removal_at_end.h and end the program; SIGHUP is
// noted (the terminal or the caller has gone: the program decides what that ends);
// SIGTSTP puts the terminals back and stops, SIGCONT makes them the program's again;
// SIGPIPE is ignored so that a write to a closed line fails instead of killing the
// program. SIGHUP and SIGCONT are kept blocked outside the event waiter's sleeps.
void installSignalHandlers();
// True once SIGHUP has arrived (also while it is still pending): asks the kernel.
bool hangupSignalled() noexcept;
// True once SIGHUP has been let in and handled, which the waits do: no system call.
// One that came since the last wait is pending, and ends the next wait at once.
bool hangupSeenByWaits() noexcept;
// True once after each SIGCONT: the terminals were let go meanwhile, and what the
// program shows there (the status line) is worth drawing again. A SIGCONT is handled
// inside a wait, which it ends, so the key poll after that wait sees it.
bool continuedSinceAsked() noexcept;

}  // namespace gax::platform
