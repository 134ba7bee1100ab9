#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gax::door {

// The numbers of drop-file lines, as every kind of drop file reads them.

// Digits, or a point and digits: "inf" and "nan" are no numbers in a drop file.
bool beginsWithDecimalNumber(std::string_view text);
// The value of the number a drop-file line begins with (blanks, sign, fraction and
// exponent allowed); 0 when it begins with none.
double numberValue(std::string_view line);
// Half-way cases go to the even neighbour; nothing when the result does not fit 16 bits.
std::optional<std::int16_t> roundToInt16(double value);

}  // namespace gax::door
