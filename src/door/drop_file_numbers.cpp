#include "door/drop_file_numbers.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace gax::door {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr double kHalf = 0.5;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// How many bytes of `text` make a decimal number: digits, a point and digits, then an
// exponent only where digits follow its letter and sign.
std::size_t decimalLength(std::string_view text) {
  auto digitsFrom = [text](std::size_t at) {
    while (at < text.size() && isDigit(text[at])) ++at;
    return at;
  };
  std::size_t end = digitsFrom(0);
  if (end < text.size() && text[end] == '.') end = digitsFrom(end + 1);
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t exponentEnd = digitsFrom(exponent);
    if (exponentEnd > exponent) end = exponentEnd;
  }
  return end;
}

// The "C" locale's numbers, whatever locale the user has set: the C library hands out
// its built-in object for it, so this allocates nothing.
locale_t cNumbers() {
  static const locale_t numbers = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return numbers;
}

}  // namespace

bool beginsWithDecimalNumber(std::string_view text) {
  if (text.empty()) return false;
  if (isDigit(text.front())) return true;
  return text.size() > 1 && text.front() == '.' && isDigit(text[1]);
}

double numberValue(std::string_view line) {
  std::size_t start = line.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return 0.0;
  std::string_view rest = line.substr(start);
  // The sign is read here: what is converted below is digits, point and exponent only.
  bool negative = rest.front() == '-';
  if (rest.front() == '-' || rest.front() == '+') rest.remove_prefix(1);
  if (!beginsWithDecimalNumber(rest)) return 0.0;
  // The C library converts the decimal part alone, correctly rounded; a number too
  // large comes back infinite and one too small as 0.
  const std::string number(rest.substr(0, decimalLength(rest)));
  const locale_t numbers = cNumbers();
  double magnitude = numbers != static_cast<locale_t>(nullptr)
                         ? strtod_l(number.c_str(), nullptr, numbers)
                         : std::strtod(number.c_str(), nullptr);
  return negative ? -magnitude : magnitude;
}

std::optional<std::int16_t> roundToInt16(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double below = std::floor(value);
  // Beyond these no rounding comes back into range; within them the whole part fits an
  // integer, whose parity is a bit (and needs no floating-point remainder).
  constexpr double kLowestBelow = std::numeric_limits<std::int16_t>::min() - 1.0;
  constexpr double kHighestBelow = std::numeric_limits<std::int16_t>::max();
  if (below < kLowestBelow || below > kHighestBelow) return std::nullopt;
  double fraction = value - below;
  bool belowIsOdd = static_cast<std::int32_t>(below) % 2 != 0;
  double rounded = below;
  if (fraction > kHalf || (fraction == kHalf && belowIsOdd)) rounded = below + 1.0;
  if (rounded < std::numeric_limits<std::int16_t>::min() ||
      rounded > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(rounded);
}

}  // namespace gax::door
