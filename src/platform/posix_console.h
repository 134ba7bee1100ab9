#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace gax::platform {

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its character set.
// The process's own locale is not changed.
bool localeUsesUtf8();

// Appends the Unicode character that code page 437 shows for `byte` (128 to 255),
// encoded in UTF-8.
void appendCp437AsUtf8(std::uint8_t byte, std::string& out);

// Unbuffered output to the local terminal. When the terminal has gone (EIO, EPIPE,
// ENXIO, or any other failure that retrying cannot mend) it falls silent for good
// instead of failing the program: the caller's session goes on without the local
// screen.
class TerminalOutput {
 public:
  explicit TerminalOutput(int descriptor) : descriptor_(descriptor) {}

  // Returns when every byte has been written, or when the terminal is found gone.
  void write(std::string_view bytes);
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  bool connected() const { return connected_; }
  int descriptor() const { return descriptor_; }

 private:
  bool waitUntilWritable();

  int descriptor_;
  bool enabled_ = true;
  bool connected_ = true;
};

// The console device "CONS:" on a Linux terminal. The program's screens are written
// for ANSI.SYS, and a Linux terminal differs in two ways that would break them: its
// clear (ESC [ 2 J) leaves the cursor where it was, and it shows bytes above 127 as
// UTF-8, not as code page 437. So a clear is followed by a cursor home, and under a
// UTF-8 locale every byte above 127 outside an escape sequence becomes its code page
// 437 character. Escape sequences pass unchanged, also when one is split across writes.
class PosixConsole : public Console {
 public:
  // Decides from the locale whether the terminal takes UTF-8.
  explicit PosixConsole(int descriptor);
  PosixConsole(int descriptor, bool utf8Terminal);
  ~PosixConsole() override;

  void write(std::string_view bytes) override;
  // A disabled console writes nothing: standard output is then the caller's line.
  void setEnabled(bool enabled);
  bool enabled() const { return output_.enabled(); }
  // False once the terminal has gone.
  bool connected() const { return output_.connected(); }
  // A write found the terminal gone, or SIGHUP said it hung up: it is written no more.
  bool terminalGone() const override;

 private:
  enum class State { Text, Escape, ControlSequence };

  std::string translate(std::string_view bytes);
  void translateByte(std::uint8_t byte, std::string& out);
  void translateText(std::uint8_t byte, std::string& out);
  void endControlSequence(std::uint8_t finalByte, std::string& out);
  void updateResetRegistration();

  TerminalOutput output_;
  bool utf8Terminal_;
  State state_ = State::Text;
  std::string parameters_;  // of the control sequence being passed through
  int resetId_ = -1;
};

}  // namespace gax::platform
