#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/posix/output_gatherer.h"
#include "platform/text/screen_text_translator.h"
#include "platform/wait/wait_party.h"

namespace gax::platform::terminal {

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its character set.
// The process's own locale is not changed.
bool localeUsesUtf8();

// Output to the local terminal, gathered and written in bursts that never block.
// A terminal is written through a non-blocking file description of its own, opened
// again through /proc at the first write, so that a burst is one write() and the
// description shared with the sysop's shell keeps its flags; anything else (a pipe, or
// no /proc) has each write switch the shared description to O_NONBLOCK and back.
// When the terminal has gone (EIO, EPIPE, ENXIO, or any other failure that retrying
// cannot mend) it falls silent for good instead of failing the program: the caller's
// session goes on without the local screen. A terminal that stops reading (a stalled
// ssh link, a hung terminal) is given kStallBound to take a burst; what it has not taken
// by then is dropped, and until it takes bytes again later bursts are offered once and
// dropped, so that the sysop's screen never holds the caller up.
class TerminalOutput {
 public:
  explicit TerminalOutput(int descriptor, std::chrono::milliseconds stallBound = kStallBound);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Gathers the bytes; they go out at flushWithinStallBound(), or once kFlushBound are held.
  void write(std::string_view bytes);
  // Hands over what is gathered, waiting up to the stall bound for a terminal that
  // takes nothing.
  void flushWithinStallBound();
  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  bool connected() const { return !gathered_.gone(); }
  bool stalled() const { return gathered_.stalled(); }
  // The descriptor as given (standard output), not the copy written through.
  int descriptor() const { return descriptor_; }

  static constexpr std::size_t kFlushBound = posix::kFlushBound;
  static constexpr std::chrono::milliseconds kStallBound{1000};

 private:
  // Made only once the console is written: while standard output is the caller's line
  // (the console disabled) no copy of it may keep the line open.
  void useOwnDescription();
  void closeOwnDescription();

  int descriptor_;
  std::chrono::milliseconds stallBound_;
  int own_ = -1;  // our own non-blocking description, or -1
  bool ownTried_ = false;
  posix::OutputGatherer gathered_;
  bool enabled_ = true;
};

// The console device "CONS:" on a Linux terminal. The program's screens are written
// for ANSI.SYS, and a Linux terminal differs in two ways that would break them: its
// clear (ESC [ 2 J) leaves the cursor where it was, and it shows bytes above 127 as
// UTF-8, not as code page 437. So a clear is followed by a cursor home, and under a
// UTF-8 locale every byte above 127 outside an escape sequence becomes its code page
// 437 character. Escape sequences pass unchanged, also when one is split across writes.
// What is written is gathered and goes out at flushPendingOutput() (before every wait),
// once a few KiB are held, and when the console is destroyed.
class PosixConsole : public Console, public wait::WaitParty {
 public:
  // Decides from the locale whether the terminal takes UTF-8, at the first write: a
  // console that is never written to never asks (the locale's lookup leaves the C
  // library's tables of locale names in every node's heap).
  explicit PosixConsole(int descriptor);
  PosixConsole(int descriptor, bool utf8Terminal,
               std::chrono::milliseconds stallBound = TerminalOutput::kStallBound);
  ~PosixConsole() override;

  void write(std::string_view bytes) override;
  // Hands over what is gathered; waits up to the stall bound for a terminal that
  // takes nothing.
  void flushWithinStallBound();
  // As a party of the waits: hands over what is gathered before each sleep, and
  // watches nothing.
  wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override;
  void told(wait::Outcome) override {}
  // A disabled console writes nothing: standard output is then the caller's line.
  void setEnabled(bool enabled);
  bool enabled() const { return output_.enabled(); }
  // False once the terminal has gone.
  bool connected() const { return output_.connected(); }
  // A write found the terminal gone, or SIGHUP said it hung up: it is written no more.
  bool terminalGone() const override;

 private:
  void updateResetRegistration();

  TerminalOutput output_;
  text::ScreenTextTranslator translator_;
  bool utf8Decided_ = true;
  int resetId_ = -1;
};

}  // namespace gax::platform::terminal
