#include "platform/posix/std_random_source.h"

namespace gax::platform {

namespace {

// The 53 bits of a double's mantissa: 27 from one draw, 26 from the next.
constexpr int kHighDrawShift = 32 - 27;
constexpr int kLowDrawShift = 32 - 26;
constexpr double kLowDrawScale = 67108864.0;           // 2^26
constexpr double kMantissaScale = 9007199254740992.0;  // 2^53

}  // namespace

void StdRandomSource::seed(std::uint32_t value) {
  generator_.seed(value);
}

double StdRandomSource::next() {
  // Two separate statements: the order of the draws must not be left to the compiler.
  std::uint32_t high = static_cast<std::uint32_t>(generator_()) >> kHighDrawShift;
  std::uint32_t low = static_cast<std::uint32_t>(generator_()) >> kLowDrawShift;
  return (high * kLowDrawScale + low) / kMantissaScale;
}

}  // namespace gax::platform
