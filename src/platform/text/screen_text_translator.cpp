#include "platform/text/screen_text_translator.h"

#include "platform/text/cp437.h"

namespace gax::platform::text {
namespace {

constexpr std::uint8_t kEraseInDisplay = 'J';
constexpr std::string_view kEraseWholeScreen = "2";
constexpr std::string_view kCursorHome = "\x1b[H";
// The program's own sequences are short; a longer run of parameters is still passed
// through, it is only no longer remembered.
constexpr std::size_t kMaxParameters = 16;

}  // namespace

void ScreenTextTranslator::translate(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (char c : bytes) translateByte(static_cast<std::uint8_t>(c), out);
}

void ScreenTextTranslator::translateByte(std::uint8_t byte, std::string& out) {
  switch (part_) {
    case Part::Text:
    case Part::ControlString:  // never entered: see part_
    case Part::StringEscape:
      translateText(byte, out);
      return;
    case Part::Escape:
      translateAfterEscape(byte, out);
      return;
    case Part::ControlSequence:
      translateInControlSequence(byte, out);
      return;
  }
}

void ScreenTextTranslator::translateAfterEscape(std::uint8_t byte, std::string& out) {
  out += static_cast<char>(byte);
  switch (roleOf(Part::Escape, byte)) {
    case Role::OpensControlSequence:
      part_ = Part::ControlSequence;
      parameters_.clear();
      return;
    case Role::Escape:
      return;  // ESC ESC: the second begins the sequence
    default:
      // A two-byte sequence such as ESC 7. The program sends no SS3 and no control
      // strings, so after their introducers the text goes on as well.
      part_ = Part::Text;
      return;
  }
}

void ScreenTextTranslator::translateInControlSequence(std::uint8_t byte, std::string& out) {
  switch (roleOf(Part::ControlSequence, byte)) {
    case Role::Parameter:
      out += static_cast<char>(byte);
      if (parameters_.size() < kMaxParameters) parameters_ += static_cast<char>(byte);
      return;
    case Role::Final:
      endControlSequence(byte, out);
      return;
    default:
      // Not part of a control sequence: the sequence was broken off, and the byte
      // is text again (or the start of the next sequence).
      part_ = Part::Text;
      translateText(byte, out);
      return;
  }
}

void ScreenTextTranslator::translateText(std::uint8_t byte, std::string& out) {
  if (byte == kEscape) {
    part_ = Part::Escape;
    out += static_cast<char>(byte);
  } else if (byte >= kFirstHighByte && options_.utf8) {
    appendCp437AsUtf8(byte, out);
  } else {
    out += static_cast<char>(byte);
  }
}

void ScreenTextTranslator::endControlSequence(std::uint8_t finalByte, std::string& out) {
  out += static_cast<char>(finalByte);
  part_ = Part::Text;
  // ANSI.SYS leaves the cursor at the top left after a clear; the program relies on it.
  if (options_.homeAfterClear && finalByte == kEraseInDisplay && parameters_ == kEraseWholeScreen) {
    out += kCursorHome;
  }
}

}  // namespace gax::platform::text
