#include "door/screen_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace gax::door {
namespace {

// Known at compile time where the position is: the game's rows are constants.
static_assert(std::string_view(cursorTo({16, 1})) == "\x1b[16;1H");

TEST(CursorTo, RowThenColumnInDecimal) {
  struct Case {
    ScreenPosition at;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 1}, "\x1b[1;1H"},
      {{10, 29}, "\x1b[10;29H"},
      {{25, 80}, "\x1b[25;80H"},
      {{123, 4567}, "\x1b[123;4567H"},
      {{2147483647, 1000000000}, "\x1b[2147483647;1000000000H"},
      // Nothing above or left of the first cell: sent as 0, which terminals take as 1.
      {{0, -3}, "\x1b[0;0H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + 1);
    EXPECT_EQ(std::string(cursorTo(c.at)), c.expected);
  }
}

}  // namespace
}  // namespace gax::door
