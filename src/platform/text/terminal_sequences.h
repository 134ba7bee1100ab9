#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gax::platform::text {

// The grammar of the escape sequences that terminals send and take (ECMA-48, and what
// xterm, rxvt and the Linux console add), written once for everything that reads them:
// the key decoder of the local keyboard, the filter of the caller's keys and the
// translator of the screens for the local terminal. Each reads a byte by where it
// stands (a part of the grammar) and the role the byte has there; what a reader does
// with a sequence (a key, nothing, the bytes passed on) is its own.
//
// Like a terminal's own parser, the grammar is a table for each part: ranges of bytes
// and their role, and one role for every byte that no range names.

// The bytes the grammar turns on.
inline constexpr std::uint8_t kEscape = 0x1b;
inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kCsiIntroducer = '[';
inline constexpr std::uint8_t kSs3Introducer = 'O';
// ESC backslash ends a control string (the 7-bit string terminator).
inline constexpr std::uint8_t kStringTerminatorFinal = '\\';
// A control sequence is its introducer, parameter and intermediate bytes, and one final
// byte (ECMA-48).
inline constexpr std::uint8_t kFirstParameterByte = 0x20;
inline constexpr std::uint8_t kLastParameterByte = 0x3F;
inline constexpr std::uint8_t kFirstFinalByte = 0x40;
inline constexpr std::uint8_t kLastFinalByte = 0x7E;
// Bytes from here on are characters of code page 437 or parts of UTF-8 characters.
inline constexpr std::uint8_t kFirstHighByte = 0x80;

// Beyond ECMA-48, in what keyboards send: the Linux console's F1 to F5 are ESC [ [ and
// one letter, and an X10 mouse report is ESC [ M and three raw bytes (button, column,
// row). Both marks are final bytes by the rule, but more of the sequence follows.
inline constexpr std::uint8_t kLinuxConsoleKeyMark = '[';
inline constexpr std::uint8_t kX10MouseMark = 'M';
inline constexpr int kX10MouseBytes = 3;

// How long a keyboard or a caller's line may be quiet after a lone ESC (or inside an
// unfinished character) before what has begun is over: a lone ESC is then the Escape
// key. Terminals send Alt and a key in one write, so its bytes come far closer together
// than any typist's keys; what follows an ESC within this time is one event that
// chooses nothing, and a person who presses Escape and then a letter takes longer.
inline constexpr std::chrono::milliseconds kEscapeQuietTime{50};
// How long a begun sequence (ESC [, ESC O, ESC ]...) waits for its next byte before it
// is over and gives nothing. A terminal sends a sequence in one write, but a slow or
// distant link may split it: a lost TCP segment is sent again after Linux's minimum
// retransmission time of 200 ms plus a round trip, which on a satellite or
// intercontinental link is 600 ms and more. A second covers that; the cost of a long
// time is small, since no key is held back by it but a key typed within that second
// after a sequence that a broken line cut off.
inline constexpr std::chrono::milliseconds kSequenceQuietTime{1000};

// A bracketed paste (xterm's mode 2004): ESC [ 200 ~, the text, ESC [ 201 ~. What lies
// between the markers is no key typed.
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";
inline constexpr int kPasteStartParameter = 200;
inline constexpr std::uint8_t kPasteStartFinal = '~';

// Where a reader stands in the grammar.
enum class Part {
  Text,             // outside any sequence
  Escape,           // after ESC
  ControlSequence,  // after ESC [ or ESC O, in the parameters
  ControlString,    // after ESC ] (or P, _, ^, X), up to BEL or ESC backslash
  StringEscape,     // after an ESC inside a control string
};

// What a byte does where it comes.
enum class Role {
  Text,                  // in Text: a character (or a key) of its own
  Escape,                // ESC: begins a sequence (after an ESC, the first was alone)
  OpensControlSequence,  // after ESC: '[', CSI
  OpensSingleShift,      // after ESC: 'O', SS3; read as a control sequence
  OpensControlString,    // after ESC: OSC, DCS, APC, PM or SOS
  EndsEscape,            // after ESC: any other byte, which ends a two-byte sequence
  Parameter,             // in a control sequence: a parameter or intermediate byte
  Final,                 // in a control sequence: the byte that ends it
  BreaksOff,             // in a control sequence: no part of one; the byte counts alone
  InString,              // in a control string: part of it
  EndsString,            // BEL in a control string, or the backslash of ESC backslash
};

struct ByteRange {
  std::uint8_t first;
  std::uint8_t last;
  Role role;
};

struct PartTable {
  Part part;
  std::span<const ByteRange> ranges;
  Role otherwise;
};

namespace grammar {

inline constexpr std::array<ByteRange, 1> kText{{
    {kEscape, kEscape, Role::Escape},
}};
inline constexpr std::array<ByteRange, 8> kAfterEscape{{
    {kEscape, kEscape, Role::Escape},
    {kCsiIntroducer, kCsiIntroducer, Role::OpensControlSequence},
    {kSs3Introducer, kSs3Introducer, Role::OpensSingleShift},
    {']', ']', Role::OpensControlString},  // OSC: colour and title replies
    {'P', 'P', Role::OpensControlString},  // DCS: status reports
    {'_', '_', Role::OpensControlString},  // APC
    {'^', '^', Role::OpensControlString},  // PM
    {'X', 'X', Role::OpensControlString},  // SOS
}};
inline constexpr std::array<ByteRange, 2> kInControlSequence{{
    {kFirstParameterByte, kLastParameterByte, Role::Parameter},
    {kFirstFinalByte, kLastFinalByte, Role::Final},
}};
inline constexpr std::array<ByteRange, 2> kInControlString{{
    {kBell, kBell, Role::EndsString},
    {kEscape, kEscape, Role::Escape},
}};
// An ESC inside a string that is no string terminator ends the string, and its next
// byte is read as after any other ESC.
inline constexpr std::array<ByteRange, 9> kAfterStringEscape{{
    {kStringTerminatorFinal, kStringTerminatorFinal, Role::EndsString},
    kAfterEscape[0],
    kAfterEscape[1],
    kAfterEscape[2],
    kAfterEscape[3],
    kAfterEscape[4],
    kAfterEscape[5],
    kAfterEscape[6],
    kAfterEscape[7],
}};

inline constexpr std::array kParts{
    PartTable{Part::Text, kText, Role::Text},
    PartTable{Part::Escape, kAfterEscape, Role::EndsEscape},
    PartTable{Part::ControlSequence, kInControlSequence, Role::BreaksOff},
    PartTable{Part::ControlString, kInControlString, Role::InString},
    PartTable{Part::StringEscape, kAfterStringEscape, Role::EndsEscape},
};

// roleOf finds a part's table at the part's own number.
constexpr bool partsInOrder() {
  for (std::size_t index = 0; index < kParts.size(); ++index) {
    if (static_cast<std::size_t>(kParts[index].part) != index) return false;
  }
  return true;
}
static_assert(partsInOrder());

}  // namespace grammar

// The role of `byte` where a reader stands at `part`.
constexpr Role roleOf(Part part, std::uint8_t byte) {
  const PartTable& table = grammar::kParts[static_cast<std::size_t>(part)];
  for (const ByteRange& range : table.ranges) {
    if (byte >= range.first && byte <= range.last) return range.role;
  }
  return table.otherwise;
}

// The two questions every reader of a control sequence asks.
constexpr bool isParameterByte(std::uint8_t byte) {
  return roleOf(Part::ControlSequence, byte) == Role::Parameter;
}
constexpr bool isFinalByte(std::uint8_t byte) {
  return roleOf(Part::ControlSequence, byte) == Role::Final;
}

}  // namespace gax::platform::text
