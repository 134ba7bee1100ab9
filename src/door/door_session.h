#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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
  bool stdioOption = false;    // the caller's line is standard input and output
  bool door32Option = false;   // read DOOR32.SYS
  bool doorSysOption = false;  // read DOOR.SYS
  bool utf8Option = false;     // the caller's terminal takes UTF-8
  bool linkOption = false;     // callers on other nodes can play each other
  // A board program started the door: one of the drop-file options was given.
  bool dropFileOptionGiven() const {
    return wwivOption || vbbsOption || qbbsOption || door32Option || doorSysOption;
  }

  bool soundOn = false;
  std::string soundLabel = "Off";
  // When the caller's time started: on the clock that never jumps, and the second of
  // the wall clock's minute it was then (a minute passes at each minute boundary).
  std::chrono::steady_clock::time_point startMonotonic{};
  std::int8_t startSecondOfMinute = 0;
  std::int32_t idleLimit = kIdleLimit;  // polls; the sysop's settings may change it

  // From the drop file.
  std::string userName;
  std::int16_t userNumber = 0;
  // The score file knows the caller by name (the drop file gave no user number).
  bool knownByName = false;
  // The board's number for the caller does not fit the score file's 16 bits: the caller
  // is known by name, and a record made for them is numbered below zero, where no
  // board's number is, so that no caller of the board is taken for them.
  bool numberDidNotFit = false;
  std::string boardName;
  std::int16_t nodeNumber = 0;  // the board's node, where the drop file names it; 0 none
  std::int16_t comPort = 0;     // 1 to 4; 0 none
  std::uint16_t uartBase = 0;   // I/O base of the port; 0 none
  bool localMode = true;
  // A socket the board handed over open (DOOR32.SYS line 2); -1 none.
  int boardSocket = -1;
  std::int16_t minutesAllowed = 0;
  // The drop file itself, as a canonical path, by which a node without a node number is
  // known (see door/node_identity.h); empty for a local session without a drop file.
  std::filesystem::path dropFile;

  bool online = true;  // carrier present
  // The line took nothing for the stall time: the caller is gone for good.
  bool lineStalled = false;
  std::int16_t minutesRemaining = 0;
};

}  // namespace gax::door
