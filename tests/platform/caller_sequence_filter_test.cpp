/*
 * Feeds a caller's raw bytes to the filter and checks which of them come out as keys: terminal
 * sequences, pastes and Alt combinations must vanish, while typed keys stay, turned from UTF-8
 * into code page 437 when that is set. Time enters only as an argument of feed and next, so the
 * tests move the clock by hand and never sleep. A table of streams is run both whole and split at
 * many places, all at one moment. The single tests after it cover what the clock decides: when a
 * held ESC becomes a key, and when a begun sequence is given up.
 */
#include "platform/line/caller_sequence_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using gax::platform::CallerSequenceFilter;
using TimePoint = CallerSequenceFilter::TimePoint;

constexpr auto kQuiet = CallerSequenceFilter::kQuietTime;
constexpr auto kSequenceQuiet = CallerSequenceFilter::kSequenceQuietTime;
const TimePoint kStart = TimePoint{} + 1h;

// Everything the filter gives at `at` for the bytes fed so far.
std::string drain(CallerSequenceFilter& filter, TimePoint at) {
  std::string keys;
  // The loop stops at the first empty answer, not at a zero byte, since the condition tests the
  // optional. Whatever the filter still holds back at this moment stays in it for a later drain.
  for (auto key = filter.next(at); key; key = filter.next(at)) keys += static_cast<char>(*key);
  return keys;
}

struct FilterCase {
  const char* name;
  std::string bytes;
  std::string keys;  // what the door is given, all at one time
  bool utf8 = false;
};

std::string kb10(char filler) {
  return std::string(10 * 1024, filler);
}

// Some literals are split before a C, A or B because a hex escape would swallow that letter as
// another digit. The UTF-8 rows fix how many question marks come out: a well-formed character with
// no code page 437 form gives one (the four bytes f0 9f 8e b2), a character broken off by a letter
// gives one for all its bytes (e2 96 before B), and bytes that can begin no character give one
// each, as do the three of a surrogate.
const std::vector<FilterCase> kCases{
    {"F1AndF2InSs3Form", "\x1bOP\x1bOQ", ""},
    {"F1AndShiftF3InCsiForm", "\x1b[11~\x1b[1;2R", ""},
    {"ShiftF1WithModifier", "\x1b[1;2P", ""},
    {"LinuxConsoleF1ToF5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", ""},
    {"CursorKeysBothForms", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", ""},
    {"HomeEndAllForms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", ""},
    {"DeviceAttributesReply", "\x1b[?1;2c", ""},
    {"CursorPositionReport", "\x1b[12;40R", ""},
    // The three raw bytes may be anything, an ESC and bytes above 127 too.
    {"X10MouseReport", std::string("\x1b[M !!\x1b[M\x1b\xff\x80", 12), ""},
    {"SgrMousePressAndRelease", "\x1b[<0;10;5M\x1b[<0;10;5m", ""},
    {"OscEndedByBell", "\x1b]11;rgb:0000/0000/0000\x07", ""},
    {"OscEndedByStringTerminator", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", ""},
    {"DcsApcPmSos", "\x1bP1$r0m\x1b\\\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x07", ""},
    {"KeysAroundSequences", "A\x1b[D1\x1bOQ", "A1"},
    {"WholeMoveTypedAhead", "A1B2", "A1B2"},
    {"EnterDeleteAndHighBytesAsThey", "\r\x7f\x82\xff", "\r\x7f\x82\xff"},
    {"AltLettersChooseNothing", "\x1bq\x1bQ\x1bHC", "C"},
    {"AltEnterDeleteAndControlByte",
     "\x1b\r\x1b\x7f\x1b\x05"
     "C",
     "C"},
    {"AltEscapeAndAltCursor", "\x1b\x1b\x1b\x1b[AC", "C"},
    {"AltAndAHighByte",
     "\x1b\x82"
     "C",
     "C"},
    {"AltAndAUtf8Character",
     "\x1b\xc3\xa9"
     "C\x1b\xf0\x9f\x8e\xb2",
     "C", true},
    {"AltKeyFlood",
     [] {
       // 20,000 pairs of ESC and q, then one real key: 40,001 bytes of which a single one may come
       // out.
       std::string flood;
       for (int i = 0; i < 20000; ++i) flood += "\x1bq";
       return flood + "C";
     }(),
     "C"},
    {"BracketedPasteIsNoKeys", "\x1b[200~Hello there, q to quit\r\x1b[201~C", "C"},
    {"BracketedPasteWithSequencesAndMarkerPieces", "\x1b[200~a\x1b[20x\x1b\x1b[201\x1b[A\x1b[201~C",
     "C"},
    {"MegabytePaste", "\x1b[200~" + std::string(1 << 20, 'h') + "\x1b[201~C", "C"},
    {"OtherSequencesWith200AreNoPaste", "\x1b[200A\x1b[1;200~\x1b[2000~C", "C"},
    {"SequenceBrokenOffByEnter", "\x1b[12\rX", "\rX"},
    {"EscapeInsideStringBeginsTheNext", "\x1b]0;title\x1b[AB", "B"},
    {"TenKilobytesOfParameters", "\x1b[" + kb10('1') + "AQ", "Q"},
    {"TenKilobytesOfOscThenItsEnd", "\x1b]" + kb10('x') + "\x07Q", "Q"},
    {"Utf8CharacterToCodePage437", "\xc3\xa9\xce\xa9\xe2\x96\x91", "\x82\xea\xb0", true},
    {"Utf8CharacterWithoutCodePage437Form", "\xf0\x9f\x8e\xb2\xe2\x82\xac", "??", true},
    {"Utf8LoneContinuationAndBadLeads", "\x80\xc0\xaf\xff", "????", true},
    {"Utf8CharacterBrokenByALetter",
     "\xc3"
     "A\xe2\x96"
     "B",
     "?A?B", true},
    {"Utf8SurrogateIsNoCharacter", "\xed\xa0\x80", "???", true},
    {"Utf8InsideSequencesIsNotDecoded", "\x1b]0;\xc3\xa9\x07\x1b[M\xc3\xa9\xc3", "", true},
    {"Utf8OffKeepsBytes", "\xc3\xa9", "\xc3\xa9"},
};

// For a failure message that names the case, not its bytes.
void PrintTo(const FilterCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class CallerSequenceFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(CallerSequenceFilterCases, GiveTheKeysOnlyAndEndSettled) {
  const FilterCase& testCase = GetParam();
  CallerSequenceFilter filter;
  filter.setUtf8(testCase.utf8);
  filter.feed(testCase.bytes, kStart);
  EXPECT_EQ(drain(filter, kStart), testCase.keys);
  // Every case ends settled: no lone ESC or partial character is left that waiting alone would
  // turn into a key.
  EXPECT_FALSE(filter.awaitingMore());
}

TEST_P(CallerSequenceFilterCases, GiveTheSameKeysHoweverTheReadsSplitThem) {
  const FilterCase& testCase = GetParam();
  const std::string& bytes = testCase.bytes;
  // Every split in two, and one byte per read (the long cases only in two, at some
  // cuts: every 997th, and some 16 for the longest).
  const std::size_t step = bytes.size() > 100 ? std::max<std::size_t>(997, bytes.size() / 16) : 1;
  // Cut 0 makes the first read empty. A 10,244-byte case steps by 997 and gets 11 cuts; the
  // megabyte paste steps by 65,536 and gets 17.
  for (std::size_t cut = 0; cut <= bytes.size(); cut += step) {
    CallerSequenceFilter filter;
    filter.setUtf8(testCase.utf8);
    filter.feed(bytes.substr(0, cut), kStart);
    // Draining between the two reads shows that nothing is given too early. With "A", ESC [ D, "1"
    // cut after the ESC, this yields "A" and holds the ESC; the second read then completes the
    // cursor key and adds only "1".
    std::string keys = drain(filter, kStart);
    filter.feed(bytes.substr(cut), kStart);
    keys += drain(filter, kStart);
    EXPECT_EQ(keys, testCase.keys) << "cut at " << cut;
  }
  if (bytes.size() > 100) return;
  CallerSequenceFilter filter;
  filter.setUtf8(testCase.utf8);
  std::string keys;
  for (char byte : bytes) {
    filter.feed(std::string(1, byte), kStart);
    // A drain after each byte tempts the filter at every point inside a sequence, where a
    // premature answer would leave an extra key in the result.
    keys += drain(filter, kStart);
  }
  EXPECT_EQ(keys, testCase.keys);
}

// The case name becomes part of the test's name, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, CallerSequenceFilterCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallerSequenceFilter, LoneEscapeIsTheKeyOnlyOnceTheQuietTimeIsOver) {
  CallerSequenceFilter filter;
  filter.feed("\x1b", kStart);
  // The limit is inclusive: one nanosecond short of it nothing comes, though awaitingMore tells
  // the waiter to look again, and exactly at it the ESC is handed out.
  EXPECT_EQ(filter.next(kStart + kQuiet - 1ns), std::nullopt);
  EXPECT_TRUE(filter.awaitingMore());
  EXPECT_EQ(filter.next(kStart + kQuiet), std::optional<std::uint8_t>(27));
  EXPECT_FALSE(filter.awaitingMore());
}

TEST(CallerSequenceFilter, EscapeThenKeysAfterTheQuietTimeAreAllKeys) {
  CallerSequenceFilter filter;
  filter.feed("\x1b", kStart);
  // Nothing is drained in between, so the time given to feed must itself settle the old ESC.
  // Otherwise these bytes would join it into a cursor key and no key would come out.
  filter.feed("[A", kStart + kQuiet);
  EXPECT_EQ(drain(filter, kStart + kQuiet), "\x1b[A");
}

TEST(CallerSequenceFilter, SequenceThatGoesQuietIsDroppedAndTheNextKeyCounts) {
  // Each of these would take the coming Q as its own if it were still open: as the final byte
  // after ESC [ 1 ; for instance, as F2 after ESC O, or as a raw byte of the mouse report. Two
  // ESCs count as a begun sequence too, not as a key.
  const std::vector<std::string> begunSequences{
      "\x1b[1;", "\x1bO", "\x1b]" + kb10('x'), "\x1b[M!", "\x1b[200~never ended", "\x1b\x1b"};
  for (const std::string& begun : begunSequences) {
    CallerSequenceFilter filter;
    filter.feed(begun, kStart);
    // Nothing to give by waiting: the wait need not look again for it.
    EXPECT_FALSE(filter.awaitingMore()) << begun.substr(0, 8);
    EXPECT_EQ(drain(filter, kStart + kSequenceQuiet - 1ns), "");
    filter.feed("Q", kStart + kSequenceQuiet);
    EXPECT_EQ(drain(filter, kStart + kSequenceQuiet), "Q") << begun.substr(0, 8);
  }
}

TEST(CallerSequenceFilter, SequenceSplitOverASlowLinkIsStillOneEvent) {
  // The pieces come further apart than a lone ESC may wait, but within the longer
  // time that a begun sequence is given.
  CallerSequenceFilter filter;
  filter.feed("\x1b[", kStart);
  filter.feed("1", kStart + 600ms);
  // The pieces join to ESC [ 11~, one function key. The gaps are 600 and 900 ms, so the quiet time
  // is measured from the latest bytes.
  filter.feed("1~", kStart + 1500ms);
  EXPECT_EQ(drain(filter, kStart + 1500ms), "");
  filter.feed("\x1b]11;rgb:0", kStart + 2s);
  // One nanosecond before the limit the string is still open, so its tail is swallowed up to the
  // bell and only Q is a key.
  filter.feed("000/0000/0000\x07Q", kStart + 2s + kSequenceQuiet - 1ns);
  EXPECT_EQ(drain(filter, kStart + 3s), "Q");
}

TEST(CallerSequenceFilter, EndlessPasteEndsWhenTheLineGoesQuiet) {
  CallerSequenceFilter filter;
  filter.feed("\x1b[200~", kStart);
  TimePoint at = kStart;
  // 100 chunks over 90 seconds, each 900 ms after the last: neither length nor total time ends a
  // paste while bytes keep coming. The closing marker never arrives, so only silence can free the
  // C below.
  for (int chunk = 0; chunk < 100; ++chunk, at += 900ms) filter.feed(kb10('q'), at);
  EXPECT_EQ(drain(filter, at), "");
  filter.feed("C", at + kSequenceQuiet);
  EXPECT_EQ(drain(filter, at + kSequenceQuiet), "C");
}

TEST(CallerSequenceFilter, UnfinishedUtf8CharacterIsOneQuestionMarkAfterTheQuietTime) {
  CallerSequenceFilter filter;
  filter.setUtf8(true);
  filter.feed("\xf0\x9f\x8e", kStart);
  // Three bytes of a four-byte character are held for the same short time as a lone ESC, then
  // given up together as one question mark, not three.
  EXPECT_EQ(drain(filter, kStart + kQuiet - 1ns), "");
  EXPECT_EQ(drain(filter, kStart + kQuiet), "?");
}

TEST(CallerSequenceFilter, ClearForgetsWhatWasBegunAndNotHandedOut) {
  CallerSequenceFilter filter;
  filter.feed("AB\x1b[1", kStart);
  filter.clear();
  EXPECT_FALSE(filter.hasKeys());
  EXPECT_FALSE(filter.awaitingMore());
  // Had the begun ESC [ 1 outlived the clear, this tilde would complete it as the Home key and
  // only C would come out. A and B, finished but not yet fetched, must be gone as well.
  filter.feed("~C", kStart);
  EXPECT_EQ(drain(filter, kStart), "~C");
}

}  // namespace
