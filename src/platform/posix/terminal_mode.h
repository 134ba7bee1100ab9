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

// For a stop (Ctrl-Z): every terminal back as found, the entries kept for the way back.
// Safe to call from a signal handler.
void lendTerminalsBack() noexcept;
// After the stop: every terminal in the mode the program holds it in again.
void takeTerminalsAgain() noexcept;

}  // namespace gax::platform
