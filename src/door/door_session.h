#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace gax::door {

inline constexpr std::int16_t kIdleLimit = 32000;

// The run's session record: who the caller is, how they are connected and how much
// time they have.
struct DoorSession {
  // Command-line options.
  bool wwivOption = false;
  bool vbbsOption = false;
  bool qbbsOption = false;
  bool ctsFlow = false;
  bool stdioOption = false;  // the caller's line is standard input and output

  bool soundOn = false;
  std::string soundLabel = "Off";
  // When the caller's time started: on the clock that never jumps, and the second of
  // the wall clock's minute it was then (a minute passes at each minute boundary).
  std::chrono::steady_clock::time_point startMonotonic{};
  std::int8_t startSecondOfMinute = 0;
  std::int16_t idleLimit = kIdleLimit;

  // From the drop file.
  std::string userName;
  std::int16_t userNumber = 0;
  std::string boardName;
  std::int16_t comPort = 0;     // 1 to 4; 0 none
  std::uint16_t uartBase = 0;   // I/O base of the port; 0 none
  bool localMode = true;
  std::int16_t minutesAllowed = 0;

  bool online = true;  // carrier present
  std::int16_t minutesRemaining = 0;
};

}  // namespace gax::door
