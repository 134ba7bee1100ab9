/*
 * Abstract source of random fractions: callers seed and draw without knowing the generator.
 */
#pragma once

#include <cstdint>

#include "platform/device.h"

namespace gax::platform {

class RandomSource : public Device {
 public:
  virtual void seed(std::uint32_t value) = 0;
  // Uniform in [0, 1).
  virtual double next() = 0;
};

}  // namespace gax::platform
