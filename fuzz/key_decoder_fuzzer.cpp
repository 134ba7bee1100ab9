// The local keyboard's decoder on any bytes. Fed in pieces at times the input chooses,
// it neither loses nor makes up keys beyond what the bytes allow, and an unfinished
// sequence is given up after its quiet time. Fed at one moment, the keys do not depend
// on how the reads are split. And every byte but ESC, with no ESC around it, comes back
// as itself (DEL as the PC's Backspace).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/terminal/key_decoder.h"

using gax::platform::KeyDecoder;
using gax::platform::LocalKey;

namespace {

constexpr char kEscape = '\x1b';
constexpr char kDelete = '\x7f';

// Takes the keys decoded by `now` into `keys`.
void takeKeys(KeyDecoder& decoder, KeyDecoder::TimePoint now, std::vector<LocalKey>& keys) {
  for (LocalKey key = decoder.next(now); key != LocalKey::none(); key = decoder.next(now)) {
    keys.push_back(key);
  }
}

// The keys of `bytes` fed in reads of `step` bytes, all at one moment, and then
// whatever the quiet time after them decides.
std::vector<LocalKey> keysOf(std::string_view bytes, std::size_t step) {
  KeyDecoder decoder;
  const KeyDecoder::TimePoint now = KeyDecoder::TimePoint{} + std::chrono::hours(1);
  std::vector<LocalKey> keys;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    decoder.feed(bytes.substr(at, step), now);
    takeKeys(decoder, now, keys);
  }
  takeKeys(decoder, now + KeyDecoder::kSequenceQuietTime, keys);
  return keys;
}

void checkPiecesAtTimes(gax::fuzz::InputReader input) {
  KeyDecoder decoder;
  KeyDecoder::TimePoint now{};
  std::size_t bytesFed = 0;
  std::size_t keys = 0;
  while (!input.empty()) {
    const std::uint8_t control = input.byte();
    const std::size_t pieceLength = control & 0x0F;
    now += std::chrono::milliseconds((control >> 4) * 10);
    std::string_view piece = input.take(pieceLength);
    decoder.feed(piece, now);
    bytesFed += piece.size();
    while (decoder.hasKeys() || decoder.awaitingMore()) {
      LocalKey key = decoder.next(now);
      if (key == LocalKey::none()) break;
      ++keys;
    }
  }
  now += KeyDecoder::kSequenceQuietTime * 2;
  while (decoder.next(now) != LocalKey::none()) ++keys;
  if (decoder.awaitingMore()) gax::fuzz::violated("a sequence outlived its quiet time");
  if (keys > bytesFed) gax::fuzz::violated("more keys than bytes");
}

void checkSplitting(std::string_view bytes, std::size_t step) {
  if (keysOf(bytes, step) != keysOf(bytes, bytes.size() + 1)) {
    gax::fuzz::violated("the keys depend on how the reads are split");
  }
}

void checkPlainBytes(std::string_view bytes, std::size_t step) {
  std::string plain;
  std::vector<LocalKey> expected;
  for (char byte : bytes) {
    if (byte == kEscape) continue;
    plain += byte;
    const char pcByte = byte == kDelete ? static_cast<char>(gax::platform::kBackspaceKey) : byte;
    expected.push_back(LocalKey::character(static_cast<std::uint8_t>(pcByte)));
  }
  if (keysOf(plain, step) != expected) gax::fuzz::violated("a byte other than ESC changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gax::fuzz::InputReader input(data, size);
  checkPiecesAtTimes(input);
  const std::uint8_t pieceLength = input.byte();
  const std::size_t step = pieceLength == 0 ? 1 : pieceLength;
  checkSplitting(input.rest(), step);
  checkPlainBytes(input.rest(), step);
  return 0;
}
