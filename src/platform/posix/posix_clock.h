#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace gax::platform {

// The program's text forms of the wall clock, kept apart from the reading of the
// clock so that they can be checked for any moment without waiting for it.
// "HH:MM:SS", each field two digits.
std::string timeOfDayText(int hours, int minutes, int seconds);
std::string timeOfDayText(const std::tm& local);
// "MM-DD-YYYY".
std::string dateText(const std::tm& local);
std::int32_t secondsSinceMidnight(const std::tm& local);

// The host's clock in local time. It is read at every key poll, so a reading costs
// one clock_gettime and one conversion: the time zone is loaded once, when the clock
// is made, and never looked up again.
class PosixClock : public Clock {
 public:
  PosixClock();

  std::string timeOfDay() override;
  std::string dateText() override;
  std::int32_t secondsSinceMidnight() override;
  std::int64_t secondsSinceEpoch() override;
  std::chrono::steady_clock::time_point monotonicNow() override;

 private:
  std::tm localNow();

  // Every key poll reads the time of day: within one second the broken-down time
  // is the same, so it is worked out once a second.
  long cachedSecond_ = -1;
  std::tm cachedLocal_{};
};

}  // namespace gax::platform
