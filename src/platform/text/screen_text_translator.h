#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/terminal_sequences.h"

namespace gax::platform::text {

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
  // For a terminal whose encoding is known only once it is first written to.
  void setUtf8(bool utf8) { options_.utf8 = utf8; }
  void translateByte(std::uint8_t byte, std::string& out);

 private:
  void translateText(std::uint8_t byte, std::string& out);
  void translateAfterEscape(std::uint8_t byte, std::string& out);
  void translateInControlSequence(std::uint8_t byte, std::string& out);
  void endControlSequence(std::uint8_t finalByte, std::string& out);

  Options options_;
  // Only the parts that the program's own screens use: text, ESC and CSI.
  Part part_ = Part::Text;
  std::string parameters_;  // of the control sequence being passed through
};

}  // namespace gax::platform::text
