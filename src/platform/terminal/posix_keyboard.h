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
// file) is read as it is. Reading never waits, and the descriptor keeps its blocking
// mode, since its open file description is shared with whoever started the program.
// While enabled it reads a non-blocking description of its own (opened again through
// /proc), so that a read never needs a poll() first. The keyboard is looked at only
// when a look is due: the last wait watched it and said it has something (one read()),
// or the wait could not tell (it did not watch the keyboard, a signal cut it short), or
// the last read filled its buffer.
// After a wait that watched it to the end and saw nothing, and after a look that took
// everything there was, the key polls in between (one after every line of output)
// cost no system call.
class PosixKeyboard : public Keyboard, public wait::WaitParty {
 public:
  PosixKeyboard(int descriptor, Clock& clock, bool enabled = true);
  ~PosixKeyboard() override;
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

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
  void setPastesAsText(bool asText) override { decoder_.setPastesAsText(asText); }
  bool enabled() const { return enabled_; }
  // False once the terminal has gone (end of file, EIO, hang-up): for good.
  bool connected() const { return descriptor_ >= 0; }

 private:
  void readAvailable();
  bool readWouldReturn();
  int readDescriptor() const { return own_ >= 0 ? own_ : descriptor_; }
  void closeOwnDescription();
  void disconnect();

  int descriptor_;
  Clock& clock_;
  bool enabled_ = false;
  KeyDecoder decoder_;
  std::unique_ptr<posix::TerminalModeGuard> rawMode_;
  // What the keyboard knows of its descriptor between two looks.
  enum class Look {
    NotDue,       // the last wait or read found nothing more
    Due,          // something may have come
    DueReadable,  // the last wait saw input
  };
  Look look_ = Look::Due;
  int own_ = -1;  // our own non-blocking description of the terminal, or -1
  wait::Purpose lastPurpose_ = wait::Purpose::Other;
};

}  // namespace gax::platform::terminal
