#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/input_source.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/terminal/terminal_mode.h"

namespace gax::platform {

// The local keyboard: the sysop's terminal on a descriptor (standard input), held in
// raw mode while the keyboard is enabled. A descriptor that is no terminal (a pipe, a
// file) is read as it is. Reading never waits: a read is made only after poll() has
// found input, and the descriptor keeps its blocking mode, since its open file
// description is shared with whoever started the program.
class PosixKeyboard : public Keyboard, public InputSource {
 public:
  PosixKeyboard(int descriptor, Clock& clock, bool enabled = true);

  LocalKey readKey() override;
  int inputDescriptor() const override;
  bool hasBufferedInput() const override;
  void noteNoInputAfterWait() const override { quietSinceWait_ = true; }
  // Half an escape sequence becomes a key only after a quiet time, which no
  // descriptor signals.
  bool needsRegularLook() const override { return enabled_ && decoder_.awaitingMore(); }
  // The terminal has closed, or SIGHUP said it hung up.
  bool terminalGone() const override;

  // A disabled keyboard reads nothing and leaves the terminal's mode alone: standard
  // input is then the caller's line, which must never be read as the keyboard.
  void setEnabled(bool enabled);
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
  std::unique_ptr<TerminalModeGuard> rawMode_;
  mutable bool quietSinceWait_ = false;
};

}  // namespace gax::platform
