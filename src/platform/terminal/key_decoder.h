#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/text/terminal_sequences.h"

namespace gax::platform::terminal {

// Turns the bytes of a terminal's keyboard into the keys a PC keyboard gives: the
// function keys' escape sequences into their scan codes, Backspace's DEL into 8, and
// every other byte into itself. It does no I/O and reads no clock: the time of each
// call is given, so that the quiet time after a lone ESC needs no waiting in tests.
class KeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // How long an unfinished escape sequence may wait for its next byte before its ESC
  // counts as the Escape key on its own.
  static constexpr std::chrono::milliseconds kEscapeQuietTime = text::kEscapeQuietTime;

  // With UTF-8 on, the characters typed (outside the sequences) come as their code
  // page 437 bytes, '?' where there is none; an unfinished character waits for the
  // rest of its bytes as an ESC does.
  void setUtf8(bool utf8) { utf8_ = utf8; }
  void feed(std::string_view bytes, TimePoint now);
  // The next key, or none while nothing is decoded yet.
  LocalKey next(TimePoint now);
  // A decoded key is waiting; an unfinished sequence alone does not count.
  bool hasKeys() const { return !keys_.empty(); }
  // An unfinished escape sequence waits for more bytes or for the quiet time.
  bool awaitingMore() const { return !pending_.empty(); }
  // When an unfinished sequence's ESC becomes the Escape key, if no byte comes first.
  TimePoint quietTimeEnds() const { return lastByteTime_ + kEscapeQuietTime; }

 private:
  void decode(TimePoint now);
  // Decodes the key at the front of `pending_`; false when it must wait for more bytes.
  bool decodeFront(bool quietTimeOver);
  bool decodeCharacter(bool quietTimeOver);
  void emit(LocalKey key, std::size_t consumed);

  std::string pending_;  // bytes read but not decoded yet
  std::deque<LocalKey> keys_;
  TimePoint lastByteTime_{};
  bool utf8_ = false;
};

}  // namespace gax::platform::terminal
