#pragma once

#include <cstdint>
#include <span>

#include "platform/wait/wait_party.h"

namespace gax::platform::wait {

// One descriptor handed to the kernel for a sleep.
struct Watch {
  int descriptor = -1;
  std::uint8_t events = kNoEvents;
};

// The one system call a wait sleeps in: on every watch at once, until one of them
// reports, a signal arrives, or the deadline passes.
class Kernel {
 public:
  virtual ~Kernel() = default;
  // Fills one outcome per watch: Ready, Gone or Quiet. False when a signal ended the
  // sleep (the outcomes are then Interrupted).
  virtual bool sleep(std::span<const Watch> watches, TimePoint deadline,
                     std::span<Outcome> outcomes) = 0;
};

}  // namespace gax::platform::wait
