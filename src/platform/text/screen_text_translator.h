#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gax::platform {

// Appends the Unicode character that code page 437 shows for `byte` (128 to 255),
// encoded in UTF-8; a byte below 128 is appended as it is.
void appendCp437AsUtf8(std::uint8_t byte, std::string& out);
// Code page 437 text as UTF-8, each byte as appendCp437AsUtf8 gives it.
std::string utf8FromCp437Text(std::string_view text);

// The code page 437 byte that shows the Unicode character `codePoint`: itself below 128,
// the byte of code page 437's upper half that shows it, or nothing where there is none.
std::optional<std::uint8_t> cp437ByteFor(char32_t codePoint);

// The program's screens are written for a BBS terminal or ANSI.SYS: code page 437
// text with ANSI escape sequences. This passes them on for a terminal that differs:
// with `utf8`, every byte above 127 outside an escape sequence becomes its code page
// 437 character in UTF-8; with `homeAfterClear`, a clear of the whole screen
// (ESC [ 2 J, which leaves the cursor where it was on such a terminal) is followed by a
// cursor home. Escape sequences pass unchanged, also when one is split across calls.
class ScreenTextTranslator {
 public:
  struct Options {
    bool utf8 = false;
    bool homeAfterClear = false;
  };
  explicit ScreenTextTranslator(Options options) : options_(options) {}

  void translate(std::string_view bytes, std::string& out);
  void translateByte(std::uint8_t byte, std::string& out);

 private:
  enum class State { Text, Escape, ControlSequence };

  void translateText(std::uint8_t byte, std::string& out);
  void endControlSequence(std::uint8_t finalByte, std::string& out);

  Options options_;
  State state_ = State::Text;
  std::string parameters_;  // of the control sequence being passed through
};

}  // namespace gax::platform
