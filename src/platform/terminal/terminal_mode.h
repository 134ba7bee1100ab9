#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct termios;

namespace gax::platform {

// Holds a terminal (the local one or a serial tty) in a changed mode and puts the saved
// settings back in its destructor. Every saved setting is also kept in a process-wide
// table that the exit path and the signal handlers restore from, since neither runs
// destructors.
class TerminalModeGuard {
 public:
  // Saves the settings of `descriptor`, lets `change` alter a copy and applies it.
  // Nothing (with the reason in `error`) when the descriptor is not a terminal.
  static std::unique_ptr<TerminalModeGuard> apply(int descriptor,
                                                  const std::function<void(termios&)>& change,
                                                  std::string* error = nullptr);
  ~TerminalModeGuard();
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

  void restore();

 private:
  TerminalModeGuard(int descriptor, int slot);
  int descriptor_;
  int slot_;
  long order_;  // tells this guard's entry in the table from a later user of the slot
  bool restored_ = false;
};

// Raw mode for the local keyboard: no echo, no line editing, no signals from keys,
// no CR/LF translation on input, 8 bits.
void makeKeyboardRaw(termios& settings);

// Puts back every saved terminal setting, the latest first, after writing every
// registered screen reset. Safe to call from a signal handler.
void restoreAllTerminals() noexcept;

// Bytes that undo what a device changed on a terminal's screen rather than in its
// settings (a scrolling region, colours), written by restoreAllTerminals() before the
// settings go back. Gives an id for clearTerminalReset(), or -1 when the table is full
// or the bytes are too long.
int registerTerminalReset(int descriptor, std::string_view bytes) noexcept;
void clearTerminalReset(int id) noexcept;

// SIGTERM, SIGINT and SIGQUIT restore the terminals and end the program; SIGHUP is
// noted (the terminal or the caller has gone: the program decides what that ends);
// SIGTSTP puts the terminals back and stops, SIGCONT makes them the program's again;
// SIGPIPE is ignored so that a write to a closed line fails instead of killing the
// program. SIGHUP is kept blocked outside the event waiter's sleeps.
void installSignalHandlers();
// True once SIGHUP has arrived (also while it is still pending).
bool hangupSignalled() noexcept;
// True once after each SIGCONT: the terminals were let go meanwhile, and what the
// program shows there (the status line) is worth drawing again.
bool continuedSinceAsked() noexcept;

}  // namespace gax::platform
