#include "platform/line/caller_keys.h"

namespace gax::platform::line {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';

}  // namespace

// Terminals send Enter as CR, CR LF or (telnet's form) CR NUL; the program takes one
// key for it, however the bytes were split between reads.
void CallerKeys::feed(std::string_view bytes, TimePoint now) {
  if (telnet_) {
    decoded_.clear();
    telnetCodec_.decode(bytes, decoded_);
    bytes = decoded_;
  }
  received_.clear();
  for (char byte : bytes) {
    const bool endOfEnter = afterCarriageReturn_ && (byte == kLineFeed || byte == kNul);
    afterCarriageReturn_ = byte == kCarriageReturn;
    if (!endOfEnter) received_.push_back(byte);
  }
  keys_.feed(received_, now);
}

}  // namespace gax::platform::line
