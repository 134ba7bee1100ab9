#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace gax::platform {

// Internal linkage, found by the test framework through the key's namespace.
static void PrintTo(const LocalKey& key, std::ostream* out) {
  static constexpr const char* kKinds[] = {"none", "char", "fn"};
  *out << kKinds[static_cast<int>(key.kind)] << "(" << static_cast<int>(key.code) << ")";
}

}  // namespace gax::platform

namespace {

using namespace std::chrono_literals;
using gax::platform::kBackspaceKey;
using gax::platform::kEnterKey;
using gax::platform::kEscapeKey;
using gax::platform::kScanF1;
using gax::platform::kScanF10;
using gax::platform::kScanF3;
using gax::platform::kScanF4;
using gax::platform::LocalKey;
using TimePoint = gax::platform::terminal::KeyDecoder::TimePoint;
using Keys = std::vector<LocalKey>;

constexpr LocalKey chr(std::uint8_t c) {
  return LocalKey::character(c);
}
constexpr LocalKey fn(std::uint8_t scan) {
  return LocalKey::function(scan);
}
const LocalKey kUnknown = LocalKey::function(0);

class KeyDecoder : public ::testing::Test {
 protected:
  // Everything the decoder gives at `at` for the bytes fed so far.
  Keys drain(TimePoint at) {
    Keys keys;
    for (LocalKey key = decoder.next(at); key != LocalKey::none(); key = decoder.next(at)) {
      keys.push_back(key);
    }
    return keys;
  }
  Keys decodeAtOnce(const std::string& bytes) {
    decoder.feed(bytes, start);
    return drain(start);
  }

  gax::platform::terminal::KeyDecoder decoder;
  const TimePoint start = TimePoint{} + 1h;
};

struct SequenceCase {
  const char* name;
  std::string bytes;
  Keys keys;
};

TEST_F(KeyDecoder, DecodesEveryFormOfEveryFunctionKeyAndPlainCharacters) {
  const std::vector<SequenceCase> cases{
      {"F1 xterm SS3", "\x1bOP", {fn(kScanF1)}},
      {"F1 rxvt", "\x1b[11~", {fn(kScanF1)}},
      {"F1 Linux console", "\x1b[[A", {fn(kScanF1)}},
      {"F1 xterm CSI", "\x1b[1P", {fn(kScanF1)}},
      {"F3 xterm SS3", "\x1bOR", {fn(kScanF3)}},
      {"F3 rxvt", "\x1b[13~", {fn(kScanF3)}},
      {"F3 Linux console", "\x1b[[C", {fn(kScanF3)}},
      {"F3 xterm CSI", "\x1b[1R", {fn(kScanF3)}},
      {"F4 xterm SS3", "\x1bOS", {fn(kScanF4)}},
      {"F4 rxvt", "\x1b[14~", {fn(kScanF4)}},
      {"F4 Linux console", "\x1b[[D", {fn(kScanF4)}},
      {"F4 xterm CSI", "\x1b[1S", {fn(kScanF4)}},
      {"F10", "\x1b[21~", {fn(kScanF10)}},
      {"DEL is backspace", "\x7f", {chr(kBackspaceKey)}},
      {"CR is Enter", "\r", {chr(kEnterKey)}},
      {"LF alone stays LF", "\n", {chr(10)}},
      {"letters keep their case", "aZ", {chr('a'), chr('Z')}},
      {"NUL is a character", std::string(1, '\0'), {chr(0)}},
      {"high bytes unchanged", "\x81\xff", {chr(0x81), chr(0xff)}},
  };
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(decodeAtOnce(c.bytes), c.keys) << c.name;
    EXPECT_FALSE(decoder.awaitingMore()) << c.name;
  }
}

TEST_F(KeyDecoder, UnknownSequencesBecomeOneIgnoredKeyEach) {
  const std::vector<SequenceCase> cases{
      {"arrow up", "\x1b[Ax", {kUnknown, chr('x')}},
      {"F2 SS3", "\x1bOQx", {kUnknown, chr('x')}},
      {"F2 rxvt", "\x1b[12~x", {kUnknown, chr('x')}},
      {"F5 rxvt", "\x1b[15~x", {kUnknown, chr('x')}},
      {"F2 Linux console", "\x1b[[Bx", {kUnknown, chr('x')}},
      {"shift F1", "\x1b[1;2Px", {kUnknown, chr('x')}},
      {"SGR mouse report", "\x1b[<0;12;5Mx", {kUnknown, chr('x')}},
      {"modified SS3", "\x1bO2Px", {kUnknown, chr('x')}},
  };
  for (const SequenceCase& c : cases) EXPECT_EQ(decodeAtOnce(c.bytes), c.keys) << c.name;
}

TEST_F(KeyDecoder, EscapeBeforeSomethingElseIsTheEscapeKeyAtOnce) {
  // Alt+x, a broken-off sequence and two Escape presses need no quiet time.
  EXPECT_EQ(decodeAtOnce("\x1bx"), (Keys{chr(kEscapeKey), chr('x')}));
  EXPECT_EQ(decodeAtOnce("\x1b[1\x03"), (Keys{chr(kEscapeKey), chr('['), chr('1'), chr(3)}));
  EXPECT_EQ(decodeAtOnce("\x1b\x1bOP"), (Keys{chr(kEscapeKey), fn(kScanF1)}));
}

TEST_F(KeyDecoder, Utf8CharactersBecomeCodePage437KeysOutsideSequences) {
  decoder.setUtf8(true);
  const std::vector<SequenceCase> cases{
      {"e acute and omega", "\xc3\xa9\xce\xa9", {chr(0x82), chr(0xea)}},
      {"emoji, one ? for four bytes", "\xf0\x9f\x8e\xb2", {chr('?')}},
      {"invalid bytes, one ? each", "\x80\xff", {chr('?'), chr('?')}},
      {"broken by a letter", "\xc3x", {chr('?'), chr('x')}},
      {"function key between characters",
       "\xc3\xa9\x1bOP\xc3\xa9",
       {chr(0x82), fn(kScanF1), chr(0x82)}},
  };
  for (const SequenceCase& c : cases) EXPECT_EQ(decodeAtOnce(c.bytes), c.keys) << c.name;
  decoder.feed("\xe2\x96", start);
  EXPECT_EQ(decoder.next(start + 49ms), LocalKey::none());
  decoder.feed("\x91", start + 49ms);
  EXPECT_EQ(decoder.next(start + 49ms), chr(0xb0));
  decoder.feed("\xe2", start);
  EXPECT_EQ(decoder.next(start + 50ms), chr('?'));
}

TEST_F(KeyDecoder, LoneEscapeAfterQuietTimeAndNotBefore) {
  decoder.feed("\x1b", start);
  EXPECT_EQ(decoder.next(start), LocalKey::none());
  EXPECT_FALSE(decoder.hasKeys());  // a wait may sleep: nothing is ready yet
  EXPECT_TRUE(decoder.awaitingMore());
  EXPECT_EQ(decoder.next(start + 49ms), LocalKey::none());
  EXPECT_EQ(decoder.next(start + 50ms), chr(kEscapeKey));
  EXPECT_EQ(decoder.next(start + 50ms), LocalKey::none());
  EXPECT_FALSE(decoder.awaitingMore());
}

TEST_F(KeyDecoder, CutOffSequenceGivesEscapeThenItsBytesAsCharacters) {
  decoder.feed("\x1b[1", start);
  EXPECT_EQ(drain(start + 49ms), Keys{});
  EXPECT_EQ(drain(start + 50ms), (Keys{chr(kEscapeKey), chr('['), chr('1')}));
  // The rest of the sequence, arriving late, is no function key any more.
  decoder.feed("1~", start + 60ms);
  EXPECT_EQ(drain(start + 60ms), (Keys{chr('1'), chr('~')}));
}

TEST_F(KeyDecoder, QuietTimeThatPassedBeforeTheNextBytesIsHonoured) {
  // Nobody asked for a key while the ESC waited; the late bytes must not complete it.
  decoder.feed("\x1b", start);
  decoder.feed("OP", start + 60ms);
  EXPECT_EQ(drain(start + 60ms), (Keys{chr(kEscapeKey), chr('O'), chr('P')}));
}

TEST_F(KeyDecoder, SequenceArrivingInPiecesWithinTheQuietTime) {
  // Each gap is shorter than the quiet time, though the whole takes longer.
  decoder.feed("\x1b", start);
  EXPECT_EQ(decoder.next(start + 40ms), LocalKey::none());
  decoder.feed("[", start + 40ms);
  EXPECT_EQ(decoder.next(start + 80ms), LocalKey::none());
  decoder.feed("2", start + 80ms);
  decoder.feed("1", start + 120ms);
  decoder.feed("~", start + 160ms);
  EXPECT_EQ(drain(start + 160ms), Keys{fn(kScanF10)});
}

TEST_F(KeyDecoder, BurstOfMixedInput) {
  EXPECT_EQ(decodeAtOnce("ab\x1bOP\r\x7f\x1b[21~\x1b[Az\x1b[[C\x1b[13~9"),
            (Keys{chr('a'), chr('b'), fn(kScanF1), chr(13), chr(8), fn(kScanF10), kUnknown,
                  chr('z'), fn(kScanF3), fn(kScanF3), chr('9')}));
}

TEST_F(KeyDecoder, EveryByteAloneIsOneKey) {
  for (int value = 0; value < 256; ++value) {
    auto byte = static_cast<std::uint8_t>(value);
    decoder.feed(std::string(1, static_cast<char>(byte)), start);
    std::uint8_t expected = byte == 127 ? kBackspaceKey : byte;
    EXPECT_EQ(drain(start + 50ms), Keys{chr(expected)}) << "byte " << value;
  }
}

TEST_F(KeyDecoder, EveryByteAfterEveryPrefixDrainsCompletely) {
  const std::vector<std::string> prefixes{"\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[1", "\x1b[1;"};
  for (const std::string& prefix : prefixes) {
    for (int value = 0; value < 256; ++value) {
      std::string bytes = prefix + static_cast<char>(value);
      decoder.feed(bytes, start);
      Keys keys = drain(start + 50ms);
      EXPECT_FALSE(decoder.awaitingMore())
          << "prefix length " << prefix.size() << " byte " << value;
      ASSERT_FALSE(keys.empty());
      EXPECT_LE(keys.size(), bytes.size());
    }
  }
}

TEST_F(KeyDecoder, EndlessParametersAreCutIntoOneUnknownKey) {
  decoder.feed("\x1b[" + std::string(1000, '1'), start);
  Keys keys = drain(start + 50ms);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), kUnknown);
  EXPECT_EQ(keys.size(), 1u + 1000u - 30u);  // 32 bytes dropped as the unknown key
  EXPECT_EQ(keys.back(), chr('1'));
}

}  // namespace
