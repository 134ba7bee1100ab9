#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/device.h"

namespace gax::platform {

class Clock : public Device {
 public:
  // Local time of day, "HH:MM:SS".
  virtual std::string timeOfDay() = 0;
  // Local date, "MM-DD-YYYY".
  virtual std::string dateText() = 0;
  virtual std::int32_t secondsSinceMidnight() = 0;
  // The wall clock as whole seconds since 1970-01-01 00:00 UTC, the same on every board
  // whatever its time zone.
  virtual std::int64_t secondsSinceEpoch() = 0;
  // A clock that never jumps, for short time-outs.
  virtual std::chrono::steady_clock::time_point monotonicNow() = 0;
};

}  // namespace gax::platform
