#pragma once

#include <cstdint>

namespace gax::link {

// One move of the game as its two squares, row and column 1 to 7 each. The link knows
// no more of the game than that; the game plays this same type, so that what one node
// plays is what the other receives.
struct Move {
  std::int16_t fromRow = 0;
  std::int16_t fromColumn = 0;
  std::int16_t toRow = 0;
  std::int16_t toColumn = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

}  // namespace gax::link
