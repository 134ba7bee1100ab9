#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace gax::door {

// A place on the screen, counted from 1 at the top left as in the cursor sequences.
struct ScreenPosition {
  int row = 1;
  int column = 1;
};

// Where a BBS terminal leaves the cursor after the form feed's CR LF: the form feed
// clears and homes, the line feed moves down one row. Every screen is laid out from here.
inline constexpr ScreenPosition kScreenStart{2, 1};

// ESC [ row ; column H. A constant position gives a constant sequence.
class CursorSequence {
 public:
  constexpr explicit CursorSequence(ScreenPosition at) {
    append('\x1b');
    append('[');
    appendNumber(at.row);
    append(';');
    appendNumber(at.column);
    append('H');
  }
  constexpr operator std::string_view() const { return {bytes_.data(), size_}; }

 private:
  static constexpr std::size_t kMostDigits = 10;  // of a positive int
  static constexpr int kBase = 10;
  // ESC, '[', two numbers, ';' and 'H'.
  static constexpr std::size_t kCapacity = 4 + 2 * kMostDigits;

  constexpr void append(char c) { bytes_[size_++] = c; }
  // A position below 1 is no position: the terminal takes 0 as 1 as well.
  constexpr void appendNumber(int number) {
    std::array<char, kMostDigits> digits{};
    std::size_t count = 0;
    unsigned value = number > 0 ? static_cast<unsigned>(number) : 0U;
    do {
      digits[count++] = static_cast<char>('0' + value % kBase);
      value /= kBase;
    } while (value != 0);
    while (count > 0) append(digits[--count]);
  }

  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

constexpr CursorSequence cursorTo(ScreenPosition at) {
  return CursorSequence(at);
}

// The fixed sequences the screens are drawn with, each defined once.
namespace ansi {
inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kAttributesOff = "\x1b[0m";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kFormFeedCrLf = "\x0c\r\n";
// Background and foreground in one sequence.
inline constexpr std::string_view kWhiteOnBlue = "\x1b[44;37m";
inline constexpr std::string_view kBlueOnCyan = "\x1b[46;34m";
inline constexpr std::string_view kBlueBackground = "\x1b[44m";
// Foreground colours alone.
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kWhite = "\x1b[37m";
inline constexpr std::string_view kBlinkingRed = "\x1b[5;31m";
}  // namespace ansi

// The strings the screens compose from the fixed sequences; built once, with the context.
struct ScreenStrings {
  std::string ansiBold;
  // Attributes off, then white on blue in two sequences.
  std::string ansiNormal;
  // What follows a clear on the caller's terminal: the form feed, CR LF, and the cursor
  // put where a BBS terminal has it then. A terminal that takes the form feed as a line
  // feed and does not home on a clear (xterm, PuTTY) so shows the screen in the same
  // rows; on a BBS terminal the position changes nothing.
  std::string formFeed;
  std::array<std::string, 3> pieceGlyph;  // indexed by side; [0] unused
};

ScreenStrings buildScreenStrings();

}  // namespace gax::door
