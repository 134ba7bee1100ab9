#include "platform/posix/posix_clock.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace gax::platform {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kTmYearOrigin = 1900;
// Room for "HH:MM:SS" or "MM-DD-YYYY" and the terminator, with space to spare for a
// field that a broken struct tm makes wider than it should be.
constexpr std::size_t kTextBufferSize = 40;

std::string formatted(const char* format, int first, int second, int third) {
  std::array<char, kTextBufferSize> buffer{};
  int length = std::snprintf(buffer.data(), buffer.size(), format, first, second, third);
  if (length < 0) return {};
  return std::string(buffer.data());
}

// Two digits of a field of the clock, 00 to 99.
void appendTwoDigits(std::string& text, int value) {
  constexpr int kDecimal = 10;
  text += static_cast<char>('0' + value / kDecimal % kDecimal);
  text += static_cast<char>('0' + value % kDecimal);
}

}  // namespace

std::string timeOfDayText(int hours, int minutes, int seconds) {
  // Read at every key poll: built by hand rather than through printf.
  constexpr int kLargestTwoDigits = 99;
  if (hours < 0 || minutes < 0 || seconds < 0 || hours > kLargestTwoDigits ||
      minutes > kLargestTwoDigits || seconds > kLargestTwoDigits) {
    return formatted("%02d:%02d:%02d", hours, minutes, seconds);
  }
  std::string text;
  text.reserve(sizeof "HH:MM:SS");
  appendTwoDigits(text, hours);
  text += ':';
  appendTwoDigits(text, minutes);
  text += ':';
  appendTwoDigits(text, seconds);
  return text;
}

std::string timeOfDayText(const std::tm& local) {
  return timeOfDayText(local.tm_hour, local.tm_min, local.tm_sec);
}

std::string dateText(const std::tm& local) {
  return formatted("%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                   local.tm_year + kTmYearOrigin);
}

std::int32_t secondsSinceMidnight(const std::tm& local) {
  return (local.tm_hour * kMinutesPerHour + local.tm_min) * kSecondsPerMinute + local.tm_sec;
}

PosixClock::PosixClock() {
  // localtime_r is not required to load the time zone itself; after this it reuses
  // what was loaded here.
  tzset();
}

std::string PosixClock::timeOfDay() {
  return timeOfDayText(localNow());
}

std::string PosixClock::dateText() {
  return platform::dateText(localNow());
}

std::int32_t PosixClock::secondsSinceMidnight() {
  return platform::secondsSinceMidnight(localNow());
}

std::int64_t PosixClock::secondsSinceEpoch() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec);
}

std::chrono::steady_clock::time_point PosixClock::monotonicNow() {
  return std::chrono::steady_clock::now();
}

std::tm PosixClock::localNow() {
  timespec now{};
  std::tm local{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return local;
  time_t seconds = now.tv_sec;
  if (static_cast<long>(seconds) == cachedSecond_) return cachedLocal_;
  if (localtime_r(&seconds, &local) == nullptr) return std::tm{};
  cachedSecond_ = static_cast<long>(seconds);
  cachedLocal_ = local;
  return local;
}

}  // namespace gax::platform
