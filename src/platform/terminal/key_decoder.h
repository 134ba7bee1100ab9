#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/text/terminal_sequences.h"

namespace gax::platform::terminal {

// Turns the bytes of a terminal's keyboard into the keys a PC keyboard gives: the
// function keys' escape sequences into their scan codes, Backspace's DEL into 8, and
// every other byte into itself. Other sequences, Alt and a key, give one key of scan
// code 0 that means nothing; a bracketed paste gives no key at all, unless pastes are
// text (the sysop's chat): then its markers give none and its text is typed text. It does no I/O
// and reads no clock: the time of each call is given, so that the quiet time after a lone ESC needs
// no waiting in tests.
class KeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // How long a lone ESC waits for a following byte before it counts as the Escape key,
  // and how long a begun sequence waits for its next byte before it is over and gives
  // nothing: the grammar's quiet times.
  static constexpr std::chrono::milliseconds kEscapeQuietTime = text::kEscapeQuietTime;
  static constexpr std::chrono::milliseconds kSequenceQuietTime = text::kSequenceQuietTime;

  // With UTF-8 on, the characters typed (outside the sequences) come as their code
  // page 437 bytes, '?' where there is none; an unfinished character waits for the
  // rest of its bytes as an ESC does.
  void setUtf8(bool utf8) { utf8_ = utf8; }
  // Pasted text is typed text (true) or is dropped (false, the default). A paste still
  // open when its text stops counting is dropped from then on, up to its end.
  void setPastesAsText(bool asText);
  void feed(std::string_view bytes, TimePoint now);
  // The next key, or none while nothing is decoded yet.
  LocalKey next(TimePoint now);
  // A decoded key is waiting; an unfinished sequence alone does not count.
  bool hasKeys() const { return !keys_.empty(); }
  // An unfinished escape sequence waits for more bytes or for the quiet time.
  bool awaitingMore() const { return !pending_.empty(); }
  // When a lone ESC becomes the Escape key, if no byte comes first; nothing while no
  // lone ESC waits, since nothing else gives a key by waiting.
  std::optional<TimePoint> lookAgainAt() const;

 private:
  void decode(TimePoint now);
  // Decodes the key at the front of `pending_`; false when it must wait for more bytes.
  bool decodeFront(bool quietTimeOver);
  bool decodeEscapeEvent(bool quietTimeOver);
  bool skipPaste();
  // In a paste read as text: the end marker, taken out, or false while it may be one.
  std::optional<bool> takePasteEnd(bool quietTimeOver);
  std::size_t altKeyBytes(std::string_view afterEscape) const;
  bool loneEscape() const;
  std::chrono::milliseconds quietTime() const;
  bool decodeCharacter(bool quietTimeOver);
  void emit(LocalKey key, std::size_t consumed);

  std::string pending_;  // bytes read but not decoded yet
  std::deque<LocalKey> keys_;
  TimePoint lastByteTime_{};
  bool utf8_ = false;
  bool pasting_ = false;  // inside a bracketed paste
  bool pastesAsText_ = false;
};

}  // namespace gax::platform::terminal
