// The caller's sequence filter on any bytes split at any places: the same keys however
// the reads fall, never more keys than bytes, nothing left waiting after the quiet
// time, and bytes that are neither ESC nor part of a sequence come back as themselves;
// with pastes dropped (everywhere but the chat) or read as text (the chat).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/line/caller_sequence_filter.h"

using gax::platform::line::CallerSequenceFilter;

namespace {

constexpr std::uint8_t kEscape = 0x1b;
constexpr std::uint8_t kUtf8Choice = 0x80;
constexpr std::uint8_t kPastesAsTextChoice = 0x40;

std::string drain(CallerSequenceFilter& filter, CallerSequenceFilter::TimePoint now) {
  std::string keys;
  for (auto key = filter.next(now); key; key = filter.next(now)) keys += static_cast<char>(*key);
  return keys;
}

// All the keys of `bytes` fed in pieces of `step` at one time, then after the quiet time.
std::string keysOf(std::string_view bytes, std::size_t step, bool utf8, bool pastesAsText) {
  CallerSequenceFilter filter;
  filter.setUtf8(utf8);
  filter.setPastesAsText(pastesAsText);
  const CallerSequenceFilter::TimePoint now{};
  std::string keys;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    filter.feed(bytes.substr(at, step), now);
    keys += drain(filter, now);
  }
  keys += drain(filter, now + CallerSequenceFilter::kQuietTime);
  if (filter.awaitingMore()) gax::fuzz::violated("a sequence outlived its quiet time");
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gax::fuzz::InputReader input(data, size);
  const std::uint8_t choice = input.byte();
  const bool utf8 = (choice & kUtf8Choice) != 0;
  const bool asText = (choice & kPastesAsTextChoice) != 0;
  const std::size_t step = std::max<std::size_t>(choice & ~(kUtf8Choice | kPastesAsTextChoice), 1);
  const std::string_view bytes = input.rest();

  const std::string whole = keysOf(bytes, bytes.size() + 1, utf8, asText);
  if (keysOf(bytes, step, utf8, asText) != whole) {
    gax::fuzz::violated("keys depend on how reads split");
  }
  if (keysOf(bytes, 1, utf8, asText) != whole) gax::fuzz::violated("keys differ byte by byte");
  if (whole.size() > bytes.size()) gax::fuzz::violated("more keys than bytes");

  // Without an ESC there is no sequence: every byte is a key of its own (in code page
  // 437 already, unless the line is UTF-8).
  std::string plain(bytes);
  std::erase(plain, static_cast<char>(kEscape));
  if (!utf8 && keysOf(plain, step, false, asText) != plain) {
    gax::fuzz::violated("a byte outside any sequence did not come back as itself");
  }
  // Pasted, the same bytes are typed text in the chat and no key elsewhere.
  const std::string pasted = "\x1b[200~" + plain + "\x1b[201~";
  if (!utf8 && keysOf(pasted, step, false, asText) != (asText ? plain : std::string())) {
    gax::fuzz::violated("a paste's text is not what the mode says");
  }
  return 0;
}
