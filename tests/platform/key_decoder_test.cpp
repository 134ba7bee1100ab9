/*
 * Checks how the bytes a terminal sends become LocalKeys: plain characters, function keys in
 * several terminals' forms, Alt keys, UTF-8 and pasted text. Bytes go in with feed and keys come
 * out of next until it gives none; both take the time as an argument, so the tests move the clock
 * by hand and never sleep. Two waits matter: 50 ms for a lone ESC or an unfinished UTF-8
 * character, and the longer kSequenceQuiet once a sequence has begun. The decoder keeps unfinished
 * input between calls, so a test that reuses one must leave it drained.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace gax::platform {

// Internal linkage, found by the test framework through the key's namespace.
static void PrintTo(const LocalKey& key, std::ostream* out) {
  // Indexed by the numeric value of the key's kind, so the names must stay in the order of the
  // enumerators. The code is printed as a number because it may be an unprintable byte.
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
using TimePoint = gax::platform::KeyDecoder::TimePoint;
using Keys = std::vector<LocalKey>;
// The quiet time after which a begun sequence or a paste is given up, well above the 50 ms of a
// lone ESC.
constexpr auto kSequenceQuiet = gax::platform::KeyDecoder::kSequenceQuietTime;

constexpr LocalKey chr(std::uint8_t c) {
  return LocalKey::character(c);
}
constexpr LocalKey fn(std::uint8_t scan) {
  return LocalKey::function(scan);
}
// What a sequence without a meaning here turns into. It differs from none(), so drain does not
// take it for the end of the keys.
const LocalKey kUnknown = LocalKey::function(0);

class KeyDecoder : public ::testing::Test {
 protected:
  // Everything the decoder gives at `at` for the bytes fed so far.
  Keys drain(TimePoint at) {
    Keys keys;
    // The time stays the same for the whole loop, so input that still has to wait stays in the
    // decoder and is not returned.
    for (LocalKey key = decoder.next(at); key != LocalKey::none(); key = decoder.next(at)) {
      keys.push_back(key);
    }
    return keys;
  }
  // No time passes between feeding and draining, so this gives only the keys that need no waiting;
  // a lone ESC would give nothing yet.
  Keys decodeAtOnce(const std::string& bytes) {
    decoder.feed(bytes, start);
    return drain(start);
  }

  gax::platform::KeyDecoder decoder;
  // An hour past the clock's zero, so it cannot be mistaken for a default TimePoint.
  const TimePoint start = TimePoint{} + 1h;
};

struct SequenceCase {
  const char* name;
  // A literal converted to a string stops at its first NUL, so a case with that byte must give its
  // length, as std::string(1, '\0') does.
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
    // One decoder serves the whole table, so bytes left waiting by one case would spoil the next.
    EXPECT_FALSE(decoder.awaitingMore()) << c.name;
  }
}

// The x after each sequence shows where the decoder thinks it ends. For ESC [ 1 ; 2 P x, stopping
// too early would let 2 or P through as characters, and stopping too late would swallow the x.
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

// The literal for Alt-1 is split because a hex escape takes every hex digit that follows, so the 1
// would join \x1b. In the Alt-F1 case the second ESC opens a sequence of its own, and both
// together still give one key.
TEST_F(KeyDecoder, AltKeysAreOneKeyThatChoosesNothing) {
  // What Alt and a key send: ESC and the key at once. Neither half may reach a prompt
  // (Alt-Q would quit, Alt-H spend a hint).
  const std::vector<SequenceCase> cases{
      {"Alt-q then q", "\x1bqq", {kUnknown, chr('q')}},
      {"Alt-Q Alt-H Alt-1",
       "\x1bQ\x1bH\x1b"
       "1",
       {kUnknown, kUnknown, kUnknown}},
      {"Alt-Enter", "\x1b\r", {kUnknown}},
      {"Alt-Backspace", "\x1b\x7f", {kUnknown}},
      {"Alt-F1", "\x1b\x1bOP", {kUnknown}},
      {"Alt-cursor", "\x1b\x1b[Ax", {kUnknown, chr('x')}},
      {"Alt and a high byte", "\x1b\x82x", {kUnknown, chr('x')}},
      {"broken-off sequence, the breaking byte counts", "\x1b[1\x03", {kUnknown, chr(3)}},
  };
  for (const SequenceCase& c : cases) EXPECT_EQ(decodeAtOnce(c.bytes), c.keys) << c.name;
  decoder.setUtf8(true);
  // The character is two bytes in UTF-8, and both must go with the ESC; otherwise the second would
  // appear as a key of its own.
  EXPECT_EQ(decodeAtOnce("\x1b\xc3\xa9x"), (Keys{kUnknown, chr('x')})) << "Alt-e acute";
}

TEST_F(KeyDecoder, AltKeyFloodStaysOneKeyEachAndTheNextKeyCounts) {
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += "\x1bq";
  // The 10,000 bytes arrive in pieces of 256. That number is even, so no piece parts an ESC from
  // its q.
  for (std::size_t at = 0; at < flood.size(); at += 256) decoder.feed(flood.substr(at, 256), start);
  decoder.feed("C", start);
  const Keys keys = drain(start);
  ASSERT_EQ(keys.size(), 5001u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), kUnknown), 5000);
  EXPECT_EQ(keys.back(), chr('C'));
  // A run of ESCs is cut as an endless sequence is, and gives no Escape key.
  decoder.feed(std::string(1000, '\x1b'), start);
  // Draining after the quiet time also flushes the ESCs still waiting at the end of the run, so
  // the count covers them too.
  const Keys escapes = drain(start + kSequenceQuiet);
  EXPECT_EQ(static_cast<std::size_t>(std::count(escapes.begin(), escapes.end(), kUnknown)),
            escapes.size());
  EXPECT_FALSE(decoder.awaitingMore());
  decoder.feed("C", start + kSequenceQuiet);
  EXPECT_EQ(drain(start + kSequenceQuiet), Keys{chr('C')});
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
  // The first two of the three bytes of a shaded block, which is 0xb0 in code page 437. At 49 ms
  // the character is still open and the third byte completes it; the lone lead byte further down
  // runs out of time at 50 ms and becomes a question mark.
  decoder.feed("\xe2\x96", start);
  EXPECT_EQ(decoder.next(start + 49ms), LocalKey::none());
  decoder.feed("\x91", start + 49ms);
  EXPECT_EQ(decoder.next(start + 49ms), chr(0xb0));
  decoder.feed("\xe2", start);
  EXPECT_EQ(decoder.next(start + 50ms), chr('?'));
}

TEST_F(KeyDecoder, LoneEscapeAfterQuietTimeAndNotBefore) {
  decoder.feed("\x1b", start);
  // ESC is also the first byte of every sequence, so it cannot be given as a key until the quiet
  // time shows that nothing follows.
  EXPECT_EQ(decoder.next(start), LocalKey::none());
  EXPECT_FALSE(decoder.hasKeys());  // a wait may sleep: nothing is ready yet
  EXPECT_TRUE(decoder.awaitingMore());
  EXPECT_EQ(decoder.next(start + 49ms), LocalKey::none());
  EXPECT_EQ(decoder.next(start + 50ms), chr(kEscapeKey));
  EXPECT_EQ(decoder.next(start + 50ms), LocalKey::none());
  EXPECT_FALSE(decoder.awaitingMore());
}

TEST_F(KeyDecoder, BracketedPasteGivesNoKeysHoweverItIsSplit) {
  // The paste holds a q and a CR that must not act as keys, and a broken-off start of the closing
  // marker just before the real one, so the search for the marker has to begin again at the second
  // ESC.
  const std::string paste = "\x1b[200~Hello, q to quit\r\x1b[20\x1b[201~x";
  // The cut runs from 0 to the full size, so each half is also empty once. Each cut gets a new
  // decoder and inherits no state.
  for (std::size_t cut = 0; cut <= paste.size(); ++cut) {
    gax::platform::KeyDecoder split;
    split.feed(paste.substr(0, cut), start);
    split.feed(paste.substr(cut), start);
    Keys keys;
    for (LocalKey key = split.next(start); key != LocalKey::none(); key = split.next(start)) {
      keys.push_back(key);
    }
    EXPECT_EQ(keys, Keys{chr('x')}) << "cut at " << cut;
  }
}

TEST_F(KeyDecoder, EndlessPasteIsOverOnceTheKeyboardIsQuiet) {
  decoder.feed("\x1b[200~", start);
  TimePoint at = start;
  // The chunks come 100 ms apart, too close to count as quiet, and the loop leaves the time 100 ms
  // after the last one. The closing marker never comes, so only the pause before the x can end the
  // paste.
  for (int chunk = 0; chunk < 1000; ++chunk, at += 100ms) decoder.feed(std::string(256, 'q'), at);
  EXPECT_EQ(drain(at), Keys{});
  decoder.feed("x", at + kSequenceQuiet);
  EXPECT_EQ(drain(at + kSequenceQuiet), Keys{chr('x')});
}

TEST_F(KeyDecoder, CutOffSequenceWaitsTheLongerTimeThenGivesNothingUsable) {
  decoder.feed("\x1b[1", start);
  EXPECT_EQ(drain(start + kSequenceQuiet - 1ms), Keys{}) << "a slow link may still bring the rest";
  EXPECT_EQ(drain(start + kSequenceQuiet), Keys{kUnknown});
  // The rest of the sequence, arriving late, is no function key any more.
  decoder.feed("1~", start + kSequenceQuiet + 10ms);
  EXPECT_EQ(drain(start + kSequenceQuiet + 10ms), (Keys{chr('1'), chr('~')}));
}

TEST_F(KeyDecoder, QuietTimeThatPassedBeforeTheNextBytesIsHonoured) {
  // Nobody asked for a key while the ESC waited; the late bytes must not complete it.
  decoder.feed("\x1b", start);
  // 60 ms is past the 50 ms limit, so feed itself must settle the waiting ESC before it takes the
  // new bytes; joined, they would be F1.
  decoder.feed("OP", start + 60ms);
  EXPECT_EQ(drain(start + 60ms), (Keys{chr(kEscapeKey), chr('O'), chr('P')}));
}

TEST_F(KeyDecoder, SequenceSplitOverASlowLinkIsStillOneKey) {
  // Once ESC [ has come, a gap far above the lone ESC's quiet time still joins.
  decoder.feed("\x1b", start);
  EXPECT_EQ(decoder.next(start + 40ms), LocalKey::none());
  decoder.feed("[", start + 40ms);
  EXPECT_EQ(decoder.next(start + 500ms), LocalKey::none());
  decoder.feed("2", start + 500ms);
  decoder.feed("1", start + 1400ms);
  // The gaps were 40, 460, 900 and 900 ms. Only the first had to stay below 50 ms, because the ESC
  // was still alone then.
  decoder.feed("~", start + 2300ms);
  EXPECT_EQ(drain(start + 2300ms), Keys{fn(kScanF10)});
}

TEST_F(KeyDecoder, OnlyALoneEscapeAsksToBeLookedAtAgain) {
  EXPECT_EQ(decoder.lookAgainAt(), std::nullopt);
  decoder.feed("\x1b", start);
  EXPECT_EQ(decoder.lookAgainAt(), std::optional(start + 50ms));
  decoder.feed("[", start + 10ms);
  // This differs from awaitingMore: the sequence is still unfinished, but there is no moment at
  // which to look again.
  EXPECT_EQ(decoder.lookAgainAt(), std::nullopt) << "a begun sequence gives no key by waiting";
  EXPECT_TRUE(decoder.awaitingMore());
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
    // The drain is 50 ms late for the sake of byte 27, which is a lone ESC and gives nothing
    // earlier.
    EXPECT_EQ(drain(start + 50ms), Keys{chr(expected)}) << "byte " << value;
  }
}

TEST_F(KeyDecoder, EveryByteAfterEveryPrefixDrainsCompletely) {
  const std::vector<std::string> prefixes{"\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[1", "\x1b[1;"};
  for (const std::string& prefix : prefixes) {
    for (int value = 0; value < 256; ++value) {
      std::string bytes = prefix + static_cast<char>(value);
      decoder.feed(bytes, start);
      // Waiting out the longer time gives up whatever is unfinished, so the next round starts with
      // an empty decoder. Each input must give at least one key and no more keys than it has
      // bytes.
      Keys keys = drain(start + kSequenceQuiet);
      EXPECT_FALSE(decoder.awaitingMore())
          << "prefix length " << prefix.size() << " byte " << value;
      ASSERT_FALSE(keys.empty());
      EXPECT_LE(keys.size(), bytes.size());
    }
  }
}

TEST_F(KeyDecoder, EndlessParametersAreCutIntoOneUnknownKey) {
  decoder.feed("\x1b[" + std::string(1000, '1'), start);
  Keys keys = drain(start + kSequenceQuiet);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), kUnknown);
  // The 32 dropped bytes are ESC, [ and 30 of the ones. The other 970 come out as characters,
  // which makes 971 keys with the unknown one.
  EXPECT_EQ(keys.size(), 1u + 1000u - 30u);  // 32 bytes dropped as the unknown key
  EXPECT_EQ(keys.back(), chr('1'));
}

}  // namespace
