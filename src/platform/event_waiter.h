#pragma once

#include "platform/device.h"

namespace gax::platform {

// How the program sleeps. Every wait for a key is a count of polls; between two empty
// polls the program sleeps here, so that it answers a key at once and uses next to no
// CPU meanwhile.
class EventWaiter : public Device {
 public:
  // Until input may be waiting on the caller's line or the local keyboard, or the next
  // tick of the 10 ms poll clock (absolute deadlines: ticks do not drift).
  virtual void waitForInputOrTick() = 0;
  // Until the caller's line may take a byte or its modem lines change, or the next tick.
  virtual void waitForOutputOrTick() = 0;
  // A whole number of seconds; a key on the local keyboard ends it early and stays
  // there to be read.
  virtual void waitSecondsOrLocalKey(int seconds) = 0;
  // One step of the sysop page (about 6 ms, absolute deadlines); a local key ends it early.
  virtual void waitPageStep() = 0;
};

}  // namespace gax::platform
