#pragma once

#include <cstdint>
#include <random>

#include "platform/random_source.h"

namespace gax::platform {

// Mersenne Twister, whose output the C++ standard fixes bit for bit, turned into
// doubles by our own rule (53 random bits), so that one seed plays the same game with
// every compiler and library.
class StdRandomSource : public RandomSource {
 public:
  void seed(std::uint32_t value) override;
  // Uniform in [0, 1), in steps of 2^-53.
  double next() override;

 private:
  std::mt19937 generator_;
};

}  // namespace gax::platform
