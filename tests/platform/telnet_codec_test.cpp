/*
 * Feeds raw Telnet bytes to the decoder and checks that commands and subnegotiations vanish while
 * key bytes come out in order. The decoder keeps its place between calls, so the result must not
 * depend on how the reads cut the bytes. The encoder is checked over all 256 byte values.
 */
#include "platform/line/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace gax::platform {
namespace {

using namespace std::string_literals;

// One codec takes all the pieces, so a command begun in one can end in the next. pieceLength must
// be at least 1, or the loop never advances.
std::string decodeInPieces(std::string_view wire, std::size_t pieceLength) {
  line::TelnetCodec codec;
  std::string data;
  for (std::size_t at = 0; at < wire.size(); at += pieceLength) {
    codec.decode(wire.substr(at, pieceLength), data);
  }
  return data;
}

TEST(TelnetCodec, CommandsAreTakenOutWhereverTheReadsSplitThem) {
  struct Case {
    const char* what;
    std::string wire;
    std::string data;
  } cases[] = {
      {"plain keys", "A1B2", "A1B2"},
      {"negotiation at the start", "\xff\xfb\x01\xff\xfd\x03\xff\xfc\x22\xff\xfe\x18q", "q"},
      {"negotiation among keys",
       "A\xff\xfd\x01"
       "1",
       "A1"},
      {"IAC IAC is one 0xFF key", "x\xff\xffy", "x\xffy"},
      {"window size subnegotiation",
       "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
       "c"s,
       "c"},
      {"0xFF doubled inside a subnegotiation",
       "\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0"
       "v"s,
       "v"},
      {"terminal type with text",
       "a\xff\xfa\x18\x00"
       "ANSI\xff\xf0"
       "b"s,
       "ab"},
      {"two-byte commands (NOP, AYT, GA)",
       "\xff\xf1"
       "1\xff\xf6"
       "2\xff\xf9"
       "3",
       "123"},
      {"CR NUL passes for the line to fold", "\r\0"s, "\r\0"s},
      {"a command cut off at the end", "k\xff\xfb", "k"},
  };
  for (const Case& c : cases) {
    // The bytes A FF FD 01 31 in pieces of 2, for example, are cut between FF and FD.
    for (std::size_t piece = 1; piece <= c.wire.size(); ++piece) {
      EXPECT_EQ(decodeInPieces(c.wire, piece), c.data) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(TelnetCodec, ACommandCutAtTheEndOfOneReadFinishesInTheNext) {
  line::TelnetCodec codec;
  std::string data;
  codec.decode("a\xff", data);
  codec.decode("\xfd", data);
  codec.decode(
      "\x01"
      "b\xff\xfa\x1f",
      data);
  // This last 0xFF closes the subnegotiation only together with the 0xF0 of the next read.
  codec.decode("\x00\x50\xff"s, data);
  codec.decode(
      "\xf0"
      "c\xff",
      data);
  // Completes the 0xFF pair begun in the previous read, which adds a single 0xFF to the data.
  codec.decode("\xff", data);
  EXPECT_EQ(data, "abc\xff");
}

TEST(TelnetCodec, OnlyTheByte0xFFIsDoubledOnTheWay) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    const std::string expected =
        value == 0xFF ? "\xff\xff" : std::string(1, static_cast<char>(value));
    EXPECT_EQ(line::TelnetCodec::encode(byte), expected) << value;
  }
}

}  // namespace
}  // namespace gax::platform
