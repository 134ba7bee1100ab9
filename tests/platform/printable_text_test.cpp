/*
 * Checks that bytes below 0x20 and the byte 0x7f each become one question mark, while 0x20 to 0x7e
 * and the tested bytes from 0x80 up pass through unchanged.
 */
#include "platform/text/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace gax::platform::text {
namespace {

TEST(PrintableText, ControlBytesBecomeQuestionMarks) {
  struct Case {
    std::string text;
    std::string printable;
  } cases[] = {
      {"Plain Name", "Plain Name"},
      {"\x1b]0;title\x07", "?]0;title?"},
      {"\x1b[2J", "?[2J"},
      {std::string("a\0b", 3), "a?b"},
      {"\x1f\x20\x7e\x7f\x80\xff", "? ~?\x80\xff"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printableText(c.text), c.printable) << c.text;
}

}  // namespace
}  // namespace gax::platform::text
