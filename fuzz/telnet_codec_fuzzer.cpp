// The telnet decoder on any bytes split at any places: the same data however the reads
// fall, and every data byte sent through the encoder comes back as itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/line/telnet_codec.h"

using gax::platform::line::TelnetCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gax::fuzz::InputReader input(data, size);
  const std::uint8_t pieceLength = input.byte();
  const std::string_view wire = input.rest();

  std::string whole;
  TelnetCodec().decode(wire, whole);
  TelnetCodec pieceCodec;
  std::string pieces;
  const std::size_t step = pieceLength == 0 ? 1 : pieceLength;
  for (std::size_t at = 0; at < wire.size(); at += step)
    pieceCodec.decode(wire.substr(at, step), pieces);
  if (pieces != whole) gax::fuzz::violated("decoding depends on how the reads are split");
  if (whole.size() > wire.size()) gax::fuzz::violated("decoding made bytes up");

  std::string encoded;
  for (char byte : wire) encoded += TelnetCodec::encode(static_cast<std::uint8_t>(byte));
  std::string decoded;
  TelnetCodec().decode(encoded, decoded);
  if (decoded != wire) gax::fuzz::violated("an encoded byte does not decode to itself");
  return 0;
}
