#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/caller_sequence_filter.h"
#include "platform/line/telnet_codec.h"

namespace gax::platform::line {

// What the caller types, from the bytes the line reads to the keys the program takes:
// telnet commands taken out (on a TCP line), the LF or NUL that a terminal sends after
// the CR of Enter dropped, the terminal's own sequences taken out, and with UTF-8 the
// characters as their code page 437 bytes. No system call: the line port feeds it what
// the descriptor line has read.
class CallerKeys {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit CallerKeys(bool telnet) : telnet_(telnet) {}

  void setUtf8(bool utf8) { keys_.setUtf8(utf8); }
  void setPastesAsText(bool asText) { keys_.setPastesAsText(asText); }
  void feed(std::string_view bytes, TimePoint now);
  // The next key, or none while nothing is decided yet.
  std::optional<std::uint8_t> next(TimePoint now) { return keys_.next(now); }
  bool hasKeys() const { return keys_.hasKeys(); }
  // An ESC, a sequence or a character has begun that more bytes or the quiet time end.
  bool awaitingMore() const { return keys_.awaitingMore(); }
  // The line has gone: nothing begun or not handed out yet is anybody's key.
  void clear() { keys_.clear(); }

 private:
  bool telnet_;
  TelnetCodec telnetCodec_;
  std::string decoded_;
  std::string received_;
  bool afterCarriageReturn_ = false;
  CallerSequenceFilter keys_;
};

}  // namespace gax::platform::line
