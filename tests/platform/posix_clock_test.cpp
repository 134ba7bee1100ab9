/*
 * Checks the text and number forms of a time against hand-made std::tm values, then a live clock
 * against those same functions. The live readings cannot be known beforehand, so the last test
 * calls std::time before and after them and accepts any second in between. The expected local time
 * is UTC plus a fixed offset, which keeps the C library's zone conversion out of the expectation.
 */
#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace gax::platform {
namespace {

// Stores calendar numbers as std::tm counts them: year 1993 and month 12 become tm_year 93 and
// tm_mon 11. The weekday, day of the year and daylight flag stay zero, and nothing is normalised.
std::tm makeTm(int year, int month, int day, int hours, int minutes, int seconds) {
  std::tm value{};
  value.tm_year = year - 1900;
  value.tm_mon = month - 1;
  value.tm_mday = day;
  value.tm_hour = hours;
  value.tm_min = minutes;
  value.tm_sec = seconds;
  return value;
}

TEST(ClockText, TimeOfDayIsEightCharactersWithPaddedFields) {
  struct Case {
    int hours, minutes, seconds;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0, "00:00:00"},
                                         {23, 59, 59, "23:59:59"},
                                         {1, 2, 3, "01:02:03"},
                                         {14, 3, 9, "14:03:09"},
                                         {10, 10, 10, "10:10:10"}}) {
    EXPECT_EQ(timeOfDayText(c.hours, c.minutes, c.seconds), c.text);
    EXPECT_EQ(timeOfDayText(makeTm(1993, 12, 21, c.hours, c.minutes, c.seconds)), c.text);
  }
}

TEST(ClockText, DateIsMonthDayFourDigitYear) {
  struct Case {
    std::tm local;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{makeTm(1993, 12, 21, 14, 3, 59), "12-21-1993"},
                                         {makeTm(2004, 1, 5, 0, 0, 0), "01-05-2004"},
                                         {makeTm(2000, 2, 29, 23, 59, 59), "02-29-2000"},
                                         {makeTm(2031, 10, 1, 12, 0, 0), "10-01-2031"}}) {
    EXPECT_EQ(dateText(c.local), c.text);
  }
}

TEST(ClockText, SecondsSinceMidnightCountsEveryField) {
  EXPECT_EQ(secondsSinceMidnight(makeTm(2024, 1, 1, 0, 0, 0)), 0);
  // 10 * 3600 + 0 * 60 + 59 = 36059.
  EXPECT_EQ(secondsSinceMidnight(makeTm(2024, 1, 1, 10, 0, 59)), 36059);
  EXPECT_EQ(secondsSinceMidnight(makeTm(2024, 1, 1, 23, 59, 59)), 86399);
}

// Sets TZ for one test and puts the old value back. It leaves loading the zone to
// the clock, which must do so when it is made.
class TimeZoneOverride {
 public:
  explicit TimeZoneOverride(const char* zone) {
    // Copied, because the setenv below may overwrite what getenv points to.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
  }
  ~TimeZoneOverride() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps the zone it loaded last, so without this later local times could stay in
    // the test's zone.
    tzset();
  }
  TimeZoneOverride(const TimeZoneOverride&) = delete;
  TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The texts for every second between two readings of the system clock, in UTC shifted
// by `offsetSeconds`: the clock's own reading lies in between.
std::vector<std::tm> shiftedUtcBetween(std::time_t first, std::time_t last, long offsetSeconds) {
  std::vector<std::tm> moments;
  for (std::time_t t = first; t <= last; ++t) {
    // Shifting before the UTC conversion moves the date too: 22:00 plus 18000 seconds is 03:00 on
    // the next day.
    std::time_t shifted = t + offsetSeconds;
    std::tm value{};
    gmtime_r(&shifted, &value);
    moments.push_back(value);
  }
  return moments;
}

bool anyHasTime(const std::vector<std::tm>& moments, const std::string& text) {
  for (const std::tm& m : moments) {
    if (timeOfDayText(m) == text) return true;
  }
  return false;
}

TEST(PosixClock, ReadsLocalTimeInTheZoneSetAtConstruction) {
  constexpr long kFiveHoursEast = 5 * 3600;
  // A POSIX zone counts hours west of Greenwich, so -5 means five hours east. The two passes
  // expect times five hours apart, so a clock that kept one zone for both would fail one of them.
  for (auto [zone, offset] : {std::pair{"UTC0", 0L}, std::pair{"<+05>-5", kFiveHoursEast}}) {
    TimeZoneOverride override(zone);
    PosixClock clock;
    std::time_t before = std::time(nullptr);
    std::string time = clock.timeOfDay();
    std::string date = clock.dateText();
    std::int32_t seconds = clock.secondsSinceMidnight();
    std::time_t after = std::time(nullptr);

    std::vector<std::tm> moments = shiftedUtcBetween(before, after, offset);
    EXPECT_TRUE(anyHasTime(moments, time)) << zone << " " << time;
    bool dateSeen = false;
    bool secondsSeen = false;
    // A second may end between the three readings, so each may match a different moment.
    for (const std::tm& m : moments) {
      dateSeen = dateSeen || dateText(m) == date;
      secondsSeen = secondsSeen || secondsSinceMidnight(m) == seconds;
    }
    EXPECT_TRUE(dateSeen) << zone << " " << date;
    EXPECT_TRUE(secondsSeen) << zone << " " << seconds;
  }
}

}  // namespace
}  // namespace gax::platform
