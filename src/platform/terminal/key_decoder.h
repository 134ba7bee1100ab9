#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace gax::platform {

// Turns the bytes of a terminal's keyboard into the keys a PC keyboard gives: the
// function keys' escape sequences into their scan codes, Backspace's DEL into 8, and
// every other byte into itself. Other sequences, Alt and a key, give one key of scan
// code 0 that means nothing; a bracketed paste gives no key at all. It does no I/O and reads no
// clock: the time of each call is given, so that the quiet time after a lone ESC needs no waiting
// in tests.
class KeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // How long a lone ESC waits for a following byte before it counts as the Escape key:
  // what follows within it (Alt and a key) is one key that chooses nothing.
  static constexpr std::chrono::milliseconds kEscapeQuietTime{50};
  // How long a begun sequence (ESC [, ESC O, ESC ]...) waits for its next byte before
  // it is over and gives nothing. A terminal sends a sequence in one write, but a slow
  // or distant link may split it: a lost TCP segment is sent again after Linux's
  // minimum retransmission time of 200 ms plus a round trip, which on a satellite or
  // intercontinental link is 600 ms and more. A second covers that; the cost of a long
  // time is small, since no key is held back by it but a key typed within that second
  // after a sequence that a broken line cut off.
  static constexpr std::chrono::milliseconds kSequenceQuietTime{1000};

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
  // When a lone ESC becomes the Escape key, if no byte comes first; nothing while no
  // lone ESC waits, since nothing else gives a key by waiting.
  std::optional<TimePoint> lookAgainAt() const;

 private:
  void decode(TimePoint now);
  // Decodes the key at the front of `pending_`; false when it must wait for more bytes.
  bool decodeFront(bool quietTimeOver);
  bool decodeEscapeEvent(bool quietTimeOver);
  bool skipPaste();
  std::size_t altKeyBytes(std::string_view afterEscape) const;
  bool loneEscape() const;
  std::chrono::milliseconds quietTime() const;
  bool decodeCharacter(bool quietTimeOver);
  void emit(LocalKey key, std::size_t consumed);

  std::string pending_;  // bytes read but not decoded yet
  std::deque<LocalKey> keys_;
  TimePoint lastByteTime_{};
  bool utf8_ = false;
  bool pasting_ = false;  // inside a bracketed paste, whose text gives no keys
};

}  // namespace gax::platform
