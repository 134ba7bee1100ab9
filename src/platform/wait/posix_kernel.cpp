/*
 * Carries out the wait loop's sleep with ppoll(), translating the program's event bits to poll
 * bits and the kernel's reports back to outcomes. The constructor builds the signal mask once, and
 * each ppoll() call uses it. Entry, watch and outcome share one index, which ties a report to its
 * descriptor.
 */
#include "platform/wait/posix_kernel.h"

#include <poll.h>

#include <ctime>

namespace gax::platform::wait {

namespace {

using Clock = std::chrono::steady_clock;

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

timespec timeUntil(TimePoint deadline, TimePoint now) {
  const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
  timespec timeout{};
  timeout.tv_sec = static_cast<std::time_t>(seconds.count());
  // Only the part below a second: 1.25 s gives tv_sec 1 and tv_nsec 250000000.
  timeout.tv_nsec = static_cast<long>((remaining - seconds).count());
  return timeout;
}

short pollEvents(std::uint8_t events) {
  short bits = 0;
  if ((events & kReadable) != 0) bits |= POLLIN;
  if ((events & kWritable) != 0) bits |= POLLOUT;
  if ((events & kPeerClosed) != 0) bits |= POLLRDHUP;
  return bits;
}

}  // namespace

PosixKernel::PosixKernel() {
  // With a null set this only reads the thread's mask; later changes to that mask do not reach the
  // sleeps.
  pthread_sigmask(SIG_BLOCK, nullptr, &sleepingMask_);
  sigdelset(&sleepingMask_, SIGHUP);
  sigdelset(&sleepingMask_, SIGCONT);
}

bool PosixKernel::sleep(std::span<const Watch> watches, TimePoint deadline,
                        std::span<Outcome> outcomes) {
  entries_.clear();
  for (const Watch& watch : watches)
    entries_.push_back({watch.descriptor, pollEvents(watch.events), 0});
  const TimePoint now = Clock::now();
  if (deadline <= now) return true;
  const timespec timeout = timeUntil(deadline, now);
  const int result = ppoll(entries_.data(), entries_.size(), &timeout, &sleepingMask_);
  if (result < 0) return false;  // EINTR: a signal, maybe SIGHUP; look again
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const short reported = entries_[index].revents;
    // Tested before readiness, so a descriptor that is readable and hung up at once counts as
    // Gone.
    if ((reported & kGone) != 0) {
      outcomes[index] = Outcome::Gone;
    } else if ((reported & entries_[index].events) != 0) {
      outcomes[index] = Outcome::Ready;
    }
  }
  return true;
}

}  // namespace gax::platform::wait
