#pragma once

#include <functional>
#include <memory>
#include <string>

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
  bool restored_ = false;
};

// Raw mode for the local keyboard: no echo, no line editing, no signals from keys,
// no CR/LF translation on input, 8 bits.
void makeKeyboardRaw(termios& settings);

// Puts back every saved terminal setting. Safe to call from a signal handler.
void restoreAllTerminals() noexcept;

// SIGTERM and SIGINT restore the terminals and end the program; SIGHUP is noted
// (the terminal or the caller has gone) and the program carries on; SIGPIPE is
// ignored so that a write to a closed line fails instead of killing the program.
void installSignalHandlers();
// True once SIGHUP has arrived.
bool hangupSignalled() noexcept;

}  // namespace gax::platform
