#pragma once

#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/posix/terminal_mode.h"
#include "platform/terminal/key_decoder.h"
#include "platform/wait/wait_party.h"

namespace gax::platform::terminal {

// The local keyboard: the sysop's terminal on a descriptor (standard input), held in
// raw mode while the keyboard is enabled. A descriptor that is no terminal (a pipe, a
// file) is read as it is. Reading never waits: a read is made only after poll() has
// found input, and the descriptor keeps its blocking mode, since its open file
// description is shared with whoever started the program.
class PosixKeyboard : public Keyboard, public wait::WaitParty {
 public:
  PosixKeyboard(int descriptor, Clock& clock, bool enabled = true);

  LocalKey readKey() override;
  int inputDescriptor() const;
  bool hasBufferedInput() const;
  // A lone ESC becomes the Escape key only after a quiet time, which no descriptor
  // signals: the time by which a wait must look again, and none at any other time.
  std::optional<wait::TimePoint> lookAgainAt() const;

  // As a party of the waits: a key wait watches the terminal and wakes when a partial
  // key's quiet time is over; a wait that saw nothing spares the next poll its read.
  wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override;
  void told(wait::Outcome outcome) override;
  // The terminal has closed, or SIGHUP said it hung up.
  bool terminalGone() const override;

  // A disabled keyboard reads nothing and leaves the terminal's mode alone: standard
  // input is then the caller's line, which must never be read as the keyboard.
  void setEnabled(bool enabled);
  // The sysop's terminal types UTF-8: its characters come as code page 437 keys.
  void setUtf8Input(bool utf8) { decoder_.setUtf8(utf8); }
  bool enabled() const { return enabled_; }
  // False once the terminal has gone (end of file, EIO, hang-up): for good.
  bool connected() const { return descriptor_ >= 0; }

 private:
  void readAvailable();
  void disconnect();

  int descriptor_;
  Clock& clock_;
  bool enabled_ = false;
  KeyDecoder decoder_;
  std::unique_ptr<posix::TerminalModeGuard> rawMode_;
  bool quietSinceWait_ = false;
  wait::Purpose lastPurpose_ = wait::Purpose::Other;
};

}  // namespace gax::platform::terminal
