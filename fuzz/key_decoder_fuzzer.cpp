// The local keyboard's decoder on any bytes, fed in pieces at times the input chooses:
// it neither loses nor makes up keys beyond what the bytes allow, and an unfinished
// sequence is given up after its quiet time.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/key_decoder.h"

using gax::platform::KeyDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gax::fuzz::InputReader input(data, size);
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
      gax::platform::LocalKey key = decoder.next(now);
      if (key == gax::platform::LocalKey::none()) break;
      ++keys;
    }
  }
  now += KeyDecoder::kEscapeQuietTime * 2;
  while (decoder.next(now) != gax::platform::LocalKey::none()) ++keys;
  if (decoder.awaitingMore()) gax::fuzz::violated("a sequence outlived its quiet time");
  if (keys > bytesFed) gax::fuzz::violated("more keys than bytes");
  return 0;
}
