#pragma once

#include <poll.h>
#include <signal.h>

#include <vector>

#include "platform/wait/kernel.h"

namespace gax::platform::wait {

// The waits' one system call: ppoll() on every watch, with the program's signal mask
// but SIGHUP and SIGCONT let in, so that a hang-up or a continue signalled just before
// a long sleep (both are kept blocked outside the sleeps) still ends it at once, and is
// seen there.
class PosixKernel final : public Kernel {
 public:
  PosixKernel();
  bool sleep(std::span<const Watch> watches, TimePoint deadline,
             std::span<Outcome> outcomes) override;

 private:
  sigset_t sleepingMask_{};
  std::vector<pollfd> entries_;
};

}  // namespace gax::platform::wait
