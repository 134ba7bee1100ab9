#include "platform/posix/std_random_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace gax::platform {
namespace {

std::vector<double> drawMany(posix::StdRandomSource& source, std::uint32_t seed, int count) {
  source.seed(seed);
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(source.next());
  return values;
}

TEST(StdRandomSource, ValuesLieInTheHalfOpenUnitInterval) {
  posix::StdRandomSource source;
  for (std::uint32_t seed : {0u, 1u, 43200u, 0xffffffffu}) {
    double smallest = 1.0;
    double largest = 0.0;
    for (double value : drawMany(source, seed, 20000)) {
      ASSERT_GE(value, 0.0);
      ASSERT_LT(value, 1.0);
      smallest = std::min(smallest, value);
      largest = std::max(largest, value);
    }
    // Spread over the whole interval, not squeezed into part of it.
    EXPECT_LT(smallest, 0.01) << seed;
    EXPECT_GT(largest, 0.99) << seed;
  }
}

TEST(StdRandomSource, SameSeedSameSequenceAfterReseeding) {
  posix::StdRandomSource first;
  posix::StdRandomSource second;
  std::vector<double> once = drawMany(first, 12345, 100);
  drawMany(first, 999, 37);
  EXPECT_EQ(drawMany(first, 12345, 100), once);
  EXPECT_EQ(drawMany(second, 12345, 100), once);
  EXPECT_NE(drawMany(second, 12346, 100), once);
}

// The values are fixed for every build: two Mersenne Twister draws with the standard's
// default seed (3499211612 and 581869302), their top 27 and 26 bits as one 53-bit
// fraction.
TEST(StdRandomSource, ValuesAreTheSameOnEveryLibrary) {
  posix::StdRandomSource source;
  source.seed(5489);
  const double expected = (109350362.0 * 67108864.0 + 9091707.0) / 9007199254740992.0;
  EXPECT_EQ(source.next(), expected);
}

// The engine in 32-bit words is std::mt19937 in less room: the standard's own check
// (the 10000th draw from the default seed is 4123659995) and every draw of other seeds.
TEST(StdRandomSource, EngineInWordsDrawsWhatMt19937Draws) {
  constexpr int kStandardCheckDraw = 10000;
  posix::Mt19937Words words;
  words.discard(kStandardCheckDraw - 1);
  EXPECT_EQ(words(), 4123659995u);
  for (std::uint32_t seed : {0u, 1u, 5489u, 0xffffffffu}) {
    posix::Mt19937Words small(seed);
    std::mt19937 standard(seed);
    for (int draw = 0; draw < kStandardCheckDraw; ++draw) {
      ASSERT_EQ(small(), standard()) << "seed " << seed << ", draw " << draw;
    }
  }
  EXPECT_LT(sizeof(posix::Mt19937Words), sizeof(std::mt19937));
}

}  // namespace
}  // namespace gax::platform
