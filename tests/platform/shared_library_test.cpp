/*
 * Checks symbol lookup against the C library of the running system, and the reason given when a
 * library cannot be opened.
 */
#include "platform/posix/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace gax::platform::posix {
namespace {

TEST(SharedLibrary, FindsWhatTheLibraryDefinesAndNothingElse) {
  std::string whyNot;
  std::optional<SharedLibrary> c = SharedLibrary::open("libc.so.6", whyNot);
  // Stops the test here on failure, because the lookups below dereference the optional.
  ASSERT_TRUE(c.has_value()) << whyNot;
  EXPECT_NE(c->symbol("getpid"), nullptr);
  EXPECT_EQ(c->symbol("gax_no_such_function"), nullptr);
}

TEST(SharedLibrary, AMissingLibraryIsNamedInTheReason) {
  std::string whyNot;
  EXPECT_FALSE(SharedLibrary::open("libgax-missing.so.0", whyNot).has_value());
  EXPECT_NE(whyNot.find("libgax-missing.so.0"), std::string::npos) << whyNot;
}

}  // namespace
}  // namespace gax::platform::posix
