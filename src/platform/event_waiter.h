#pragma once

#include <chrono>
#include <cstdint>

#include "platform/device.h"

namespace gax::platform {

namespace wait {
class WaitParty;
}  // namespace wait

// The period of the key poll: every wait for a key counts its polls in these.
inline constexpr std::chrono::milliseconds kPollTick{10};

// How the program sleeps. Every wait for a key is a count of 10 ms polls; a wait that
// sees nothing sleeps through as many ticks as it can in one go, so that it answers a
// key at once and otherwise wakes only when something is due.
class EventWaiter : public Device {
 public:
  // Until input may be waiting on the caller's line or the local keyboard, the line
  // hangs up, a signal arrives, or `ticks` ticks of the 10 ms poll clock have passed
  // (absolute deadlines: ticks do not drift). Gives how many ticks passed, 0 to
  // `ticks`; it may wake sooner for a source that must be looked at regularly.
  virtual std::int32_t waitForInputTicks(std::int32_t ticks) = 0;
  // Until the caller's line may take a byte, it hangs up or reports an error, a signal
  // arrives, or `atMost` has passed (the caller's stall bound): a line that takes
  // nothing costs no wake-ups. A line whose modem lines must be read (CTS, carrier) is
  // looked at regularly meanwhile.
  virtual void waitForOutput(std::chrono::milliseconds atMost) = 0;
  // A whole number of seconds; a key on the local keyboard ends it early and stays
  // there to be read.
  virtual void waitSecondsOrLocalKey(int seconds) = 0;
  // One step of the sysop page (about 6 ms, absolute deadlines); a local key ends it early.
  virtual void waitPageStep() = 0;
  // One more party that the waits for input watch besides the line and the keyboard
  // (the link to another node), or nullptr for none: the waits then also end when it
  // may have input or hangs up. Kept by reference until it is set again.
  virtual void setWaitParty(wait::WaitParty* party) { (void)party; }
};

}  // namespace gax::platform
