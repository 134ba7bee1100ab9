#include "door/drop_file_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace gax::door {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr double kHalf = 0.5;

// Only a number beyond a double's range comes here: above 1e308 or below 1e-308. An
// exponent decides which; without one, any digit other than 0 before the point.
bool farAboveOne(std::string_view number) {
  std::size_t exponentAt = number.find_first_of("eE");
  if (exponentAt != std::string_view::npos) return number.substr(exponentAt + 1, 1) != "-";
  std::string_view wholePart = number.substr(0, number.find('.'));
  return wholePart.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace

bool beginsWithDecimalNumber(std::string_view text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty()) return false;
  if (isDigit(text.front())) return true;
  return text.size() > 1 && text.front() == '.' && isDigit(text[1]);
}

double numberValue(std::string_view line) {
  std::size_t start = line.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return 0.0;
  std::string_view rest = line.substr(start);
  // from_chars takes no plus sign, and reads the same whatever the locale says.
  bool negative = rest.front() == '-';
  if (rest.front() == '-' || rest.front() == '+') rest.remove_prefix(1);
  if (!beginsWithDecimalNumber(rest)) return 0.0;
  double magnitude = 0.0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude,
                                      std::chars_format::general);
  if (error == std::errc::invalid_argument) return 0.0;
  if (error == std::errc::result_out_of_range) {
    std::string_view number = rest.substr(0, static_cast<std::size_t>(end - rest.data()));
    magnitude = farAboveOne(number) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -magnitude : magnitude;
}

std::optional<std::int16_t> roundToInt16(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double below = std::floor(value);
  double fraction = value - below;
  bool belowIsOdd = std::fmod(below, 2.0) != 0.0;
  double rounded = below;
  if (fraction > kHalf || (fraction == kHalf && belowIsOdd)) rounded = below + 1.0;
  if (rounded < std::numeric_limits<std::int16_t>::min() ||
      rounded > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(rounded);
}

}  // namespace gax::door
