#include "platform/text/terminal_sequences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/caller_sequence_filter.h"
#include "platform/terminal/key_decoder.h"
#include "platform/text/screen_text_translator.h"

// The key decoder, the caller's sequence filter and the screen-text translator read one
// grammar: each must find a sequence ending at the same byte, whatever it then makes
// of it. The sequences sit at the edges of the byte classes, where a grammar that is
// off by one shows.

namespace {

using gax::platform::LocalKey;
using gax::platform::line::CallerSequenceFilter;
using gax::platform::terminal::KeyDecoder;
using gax::platform::text::ScreenTextTranslator;
using TimePoint = std::chrono::steady_clock::time_point;

const TimePoint kStart = TimePoint{} + std::chrono::hours(1);

std::string filtered(const std::string& bytes) {
  CallerSequenceFilter filter;
  filter.feed(bytes, kStart);
  std::string keys;
  for (auto key = filter.next(kStart); key; key = filter.next(kStart)) {
    keys += static_cast<char>(*key);
  }
  return keys;
}

std::vector<LocalKey> decoded(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, kStart);
  std::vector<LocalKey> keys;
  for (LocalKey key = decoder.next(kStart); key != LocalKey::none(); key = decoder.next(kStart)) {
    keys.push_back(key);
  }
  return keys;
}

std::string translated(const std::string& bytes) {
  ScreenTextTranslator translator({.utf8 = true, .homeAfterClear = true});
  std::string out;
  translator.translate(bytes, out);
  return out;
}

struct SequenceCase {
  const char* name;
  std::string sequence;
};

// Each ends at its last byte.
const std::vector<SequenceCase> kWholeSequences{
    {"LowestFinalByte", "\x1b[@"},
    {"HighestFinalByte", "\x1b[1~"},
    {"HighestParameterByte", "\x1b[?1;2c"},
    {"LowestIntermediateByte", "\x1b[1 q"},
    {"SingleShift", "\x1bOP"},
};

TEST(TerminalSequences, EveryReaderEndsAWholeSequenceAtItsFinalByte) {
  constexpr char kAfter = 'Z';
  // U+00C7, which code page 437 shows for 0x80: translated only as text, never inside
  // a sequence.
  const std::string kHighByte = "\x80";
  const std::string kHighByteAsUtf8 = "\xc3\x87";
  for (const SequenceCase& c : kWholeSequences) {
    EXPECT_EQ(filtered(c.sequence + kAfter), std::string(1, kAfter)) << c.name;
    const std::vector<LocalKey> keys = decoded(c.sequence + kAfter);
    ASSERT_EQ(keys.size(), 2u) << c.name;
    EXPECT_EQ(keys[0].kind, LocalKey::Kind::Function) << c.name;
    EXPECT_EQ(keys[1], LocalKey::character(kAfter)) << c.name;
    // After the sequence the translator is in the text again: a clear that follows is
    // recognised, and a high byte is a character.
    EXPECT_EQ(translated(c.sequence + kHighByte + "\x1b[2J"),
              c.sequence + kHighByteAsUtf8 + "\x1b[2J\x1b[H")
        << c.name;
  }
}

TEST(TerminalSequences, ByteJustPastTheFinalRangeBreaksTheSequenceOff) {
  constexpr char kDelete = '\x7f';
  const std::string broken = std::string("\x1b[1") + kDelete + "Z";
  // Both readers drop what was begun and give the byte that broke it: the filter
  // nothing for the sequence, the decoder one key that means nothing (DEL is Backspace).
  EXPECT_EQ(filtered(broken), std::string(1, kDelete) + "Z");
  EXPECT_EQ(decoded(broken),
            (std::vector<LocalKey>{LocalKey::function(0),
                                   LocalKey::character(gax::platform::kBackspaceKey),
                                   LocalKey::character('Z')}));
  EXPECT_EQ(translated(broken + "\x80"), broken + "\xc3\x87");
}

TEST(TerminalSequences, LoneEscapeIsTheEscapeKeyForBothKeyReadersAfterFiftyMilliseconds) {
  using namespace std::chrono_literals;
  struct Moment {
    std::chrono::milliseconds after;
    bool escapeDecided;
  };
  for (const Moment& moment : {Moment{49ms, false}, Moment{50ms, true}}) {
    CallerSequenceFilter filter;
    filter.feed("\x1b", kStart);
    EXPECT_EQ(filter.next(kStart + moment.after).has_value(), moment.escapeDecided)
        << moment.after.count();
    KeyDecoder decoder;
    decoder.feed("\x1b", kStart);
    EXPECT_EQ(decoder.next(kStart + moment.after) == LocalKey::character(gax::platform::kEscapeKey),
              moment.escapeDecided)
        << moment.after.count();
  }
}

// A begun sequence waits the longer quiet time for its next byte in both key readers:
// a final byte within it ends the sequence, one after it is a key of its own.
TEST(TerminalSequences, BegunSequenceWaitsOneSecondInBothKeyReaders) {
  using namespace std::chrono_literals;
  struct Moment {
    std::chrono::milliseconds after;
    bool sequenceOver;
  };
  const std::string begun = "\x1b[1";
  constexpr char kNext = 'Z';
  for (const Moment& moment : {Moment{999ms, false}, Moment{1000ms, true}}) {
    const TimePoint then = kStart + moment.after;
    CallerSequenceFilter filter;
    filter.feed(begun, kStart);
    filter.feed(std::string(1, kNext), then);
    EXPECT_EQ(filter.next(then),
              moment.sequenceOver ? std::optional<std::uint8_t>(kNext) : std::nullopt)
        << moment.after.count();
    KeyDecoder decoder;
    decoder.feed(begun, kStart);
    decoder.feed(std::string(1, kNext), then);
    EXPECT_EQ(decoder.next(then), LocalKey::function(0)) << moment.after.count();
    EXPECT_EQ(decoder.next(then),
              moment.sequenceOver ? LocalKey::character(kNext) : LocalKey::none())
        << moment.after.count();
  }
}

TEST(TerminalSequences, ControlStringsEndAtBellOrStringTerminatorOnly) {
  struct StringCase {
    const char* name;
    std::string bytes;
    std::string keys;
  };
  const std::vector<StringCase> cases{
      {"Bell", "\x1b]0;t\x07Z", "Z"},
      {"StringTerminator", "\x1b]0;t\x1b\\Z", "Z"},
      // A final byte of a control sequence ends no string.
      {"FinalByteInside", "\x1b]0;t~Z\x07Y", "Y"},
      // An ESC inside that is no terminator ends the string, and its byte is read as
      // after any ESC: here it opens nothing, so ESC and the byte are Alt and a key.
      {"EscapeOpeningNothing", "\x1b]0;t\x1bqZ", "Z"},
  };
  for (const StringCase& c : cases) EXPECT_EQ(filtered(c.bytes), c.keys) << c.name;
}

}  // namespace
