#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace gax::testing {

// A settable clock. The wall clock stands still unless the test moves it; the
// monotonic clock moves with the fake waiter's ticks.
class FakeClock : public platform::Clock {
 public:
  std::string timeOfDay() override;
  std::string dateText() override { return date_; }
  std::int32_t secondsSinceMidnight() override { return secondsOfDay_; }
  // The date and time of the local clock, as if the board kept UTC.
  std::int64_t secondsSinceEpoch() override { return kEpochOfDefaultDate + secondsOfDay_; }
  std::chrono::steady_clock::time_point monotonicNow() override { return monotonic_; }

  void setTime(int hours, int minutes, int seconds = 0) {
    secondsOfDay_ = (hours * 60 + minutes) * 60 + seconds;
  }
  void advanceSeconds(int seconds) { secondsOfDay_ = (secondsOfDay_ + seconds) % 86400; }
  void setDate(std::string mmddyyyy) { date_ = std::move(mmddyyyy); }
  void advanceMonotonic(std::chrono::nanoseconds by) { monotonic_ += by; }

 private:
  // 12-21-1993 00:00 UTC; the date a test sets does not move it.
  static constexpr std::int64_t kEpochOfDefaultDate = 756'432'000;
  std::int32_t secondsOfDay_ = 12 * 3600;
  std::string date_ = "12-21-1993";
  std::chrono::steady_clock::time_point monotonic_{};
};

}  // namespace gax::testing
