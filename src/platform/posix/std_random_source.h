#pragma once

#include <cstdint>
#include <random>

#include "platform/random_source.h"

namespace gax::platform::posix {

// Mersenne Twister, whose output the C++ standard fixes bit for bit, turned into
// doubles by our own rule (53 random bits), so that one seed plays the same game with
// every compiler and library.
//
// std::mt19937 itself, in 32-bit words: the standard's engine keeps its 624 words as
// uint_fast32_t, 8 bytes each here, so that its 5 kB of state would be twice what the
// 32 bits of each word need. Same parameters, so the same output bit for bit.
using Mt19937Words =
    std::mersenne_twister_engine<std::uint32_t, 32, 624, 397, 31, 0x9908b0df, 11, 0xffffffff, 7,
                                 0x9d2c5680, 15, 0xefc60000, 18, 1812433253>;

class StdRandomSource : public RandomSource {
 public:
  void seed(std::uint32_t value) override;
  // Uniform in [0, 1), in steps of 2^-53.
  double next() override;

 private:
  Mt19937Words generator_;
};

}  // namespace gax::platform::posix
