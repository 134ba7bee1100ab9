#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/terminal_sequences.h"

namespace gax::platform::line {

// Takes out of the caller's bytes what the caller's terminal sends of its own accord or
// for keys the door has no use for: control sequences (cursor and function keys,
// replies to queries, mouse reports), control strings (OSC, DCS, APC, PM, SOS), Alt
// and a key (ESC and the key's bytes within the quiet time) and bracketed pastes (ESC
// [ 200 ~ to ESC [ 201 ~, the text between them included). Each of them is one event
// that gives no key at all. While pastes are text (the sysop's chat), the markers give
// no key but the text between them is read as typed text. A lone ESC that nothing follows within
// the quiet time is the key 27. With UTF-8 on, every character outside a sequence is given as its
// code page 437 byte, or '?' where there is none.
//
// Nothing of a sequence is kept but where in it the filter stands, so that no input,
// however long, makes it hold more than the keys it has not handed out yet and the
// three bytes of an unfinished character. A begun sequence that stops coming for the
// longer sequence quiet time is over: one cut off by the line ends without a key, and
// the caller's next key counts. It does no I/O and reads no clock: the time of each
// call is given.
class CallerSequenceFilter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The keyboard's quiet times: a lone ESC waits for a following byte as long as
  // there, and so does a begun sequence.
  static constexpr std::chrono::milliseconds kQuietTime = text::kEscapeQuietTime;
  static constexpr std::chrono::milliseconds kSequenceQuietTime = text::kSequenceQuietTime;

  void setUtf8(bool utf8) { utf8_ = utf8; }
  // Pasted text is typed text (true) or is dropped (false, the default). A paste still
  // open when its text stops counting is dropped from then on, up to its end.
  void setPastesAsText(bool asText);
  void feed(std::string_view bytes, TimePoint now);
  // The next key, or none while nothing is decided yet.
  std::optional<std::uint8_t> next(TimePoint now);
  bool hasKeys() const { return nextKey_ < keys_.size(); }
  // An ESC or a character has begun that gives a key when the quiet time is over, unless
  // more bytes come first. A begun sequence does not count: it ends with no key.
  bool awaitingMore() const;
  // The line has gone: what was begun or not handed out yet is nobody's key.
  void clear();

 private:
  enum class State {
    Text,
    Escape,           // after ESC
    AltEscape,        // after ESC ESC (Alt and Escape, or Alt and a sequence)
    ControlStart,     // after ESC [
    Control,          // in the parameters of a control sequence
    LinuxConsoleKey,  // after ESC [ [: one letter follows
    X10Mouse,         // after ESC [ M: three bytes of button and position follow
    SingleShift,      // after ESC O
    ControlString,    // after ESC ] (or P, _, ^, X), up to BEL or ESC backslash
    StringEscape,     // an ESC inside a control string
    Character,        // an unfinished UTF-8 character
    Paste,            // inside a bracketed paste, up to ESC [ 201 ~
  };

  void take(std::uint8_t byte);
  void takeText(std::uint8_t byte);
  void takeAfterEscape(std::uint8_t byte);
  void takeAltKey(std::uint8_t byte);
  void takeControlStart(std::uint8_t byte);
  void takeInSequence(std::uint8_t byte);
  void takeX10Mouse();
  void takeInString(std::uint8_t byte);
  void takeStringEscape(std::uint8_t byte);
  void takeCharacterByte(std::uint8_t byte);
  void takeInPaste(std::uint8_t byte);
  // Follows the end marker through the text of a paste read as text.
  void watchForPasteEnd(std::uint8_t byte);
  bool matchPasteEnd(std::uint8_t byte);
  void noteParameter(std::uint8_t byte);
  void endSequence(std::uint8_t finalByte);
  // Ends what waits for more once the line has been quiet for the quiet time.
  void endIfQuiet(TimePoint now);
  void emit(std::uint8_t key) { keys_ += static_cast<char>(key); }

  bool utf8_ = false;
  State state_ = State::Text;
  int mouseBytesLeft_ = 0;
  // The parameter of the control sequence being read, while it is one plain number:
  // enough to tell the paste's start marker from every other sequence.
  int parameter_ = 0;
  bool plainParameter_ = true;
  std::size_t pasteEndMatched_ = 0;  // bytes of the paste's end marker seen in a row
  bool pastesAsText_ = false;
  // A paste read as text has begun and its end has not come: the end marker is looked
  // for beside the text, so that the rest can be dropped should the text stop counting.
  bool pasteOpen_ = false;
  std::string character_;           // the bytes of an unfinished UTF-8 character
  bool characterIsAltKey_ = false;  // the character follows an ESC: it gives no key
  std::string keys_;                // decided, not yet handed out from nextKey_ on
  std::size_t nextKey_ = 0;
  TimePoint lastByteTime_{};
};

}  // namespace gax::platform::line
