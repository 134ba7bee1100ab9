#include "platform/posix_event_waiter.h"

#include <poll.h>

#include <array>
#include <ctime>

namespace gax::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
constexpr std::size_t kMostWatches = 2;

timespec timeUntil(Clock::time_point deadline, Clock::time_point now) {
  auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
  timespec timeout{};
  timeout.tv_sec = static_cast<std::time_t>(seconds.count());
  timeout.tv_nsec = static_cast<long>((remaining - seconds).count());
  return timeout;
}

}  // namespace

TickSchedule::TimePoint TickSchedule::nextAfter(TimePoint now) {
  if (!started_) {
    started_ = true;
    next_ = now + period_;
  } else if (next_ <= now) {
    next_ += period_;
    if (next_ <= now) next_ = now + period_;
  }
  return next_;
}

void PosixEventWaiter::Watch::follow(int current) {
  if (current == descriptor) return;
  descriptor = current;
  gone = false;
}

PosixEventWaiter::PosixEventWaiter(const InputSource& keyboard, const InputSource& line)
    : keyboard_(keyboard), line_(line) {}

void PosixEventWaiter::waitForInputOrTick() {
  if (keyboard_.hasBufferedInput() || line_.hasBufferedInput()) return;
  keyboardInput_.follow(keyboard_.inputDescriptor());
  lineInput_.follow(line_.inputDescriptor());
  waitUntil(pollTicks_.nextAfter(Clock::now()), POLLIN, {&keyboardInput_, &lineInput_});
}

void PosixEventWaiter::waitForOutputOrTick() {
  lineOutput_.follow(line_.outputDescriptor());
  waitUntil(pollTicks_.nextAfter(Clock::now()), POLLOUT, {&lineOutput_});
}

void PosixEventWaiter::waitSecondsOrLocalKey(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline && !keyboard_.hasBufferedInput()) {
    keyboardInput_.follow(keyboard_.inputDescriptor());
    if (waitUntil(deadline, POLLIN, {&keyboardInput_}) == Woken::Ready) return;
  }
}

void PosixEventWaiter::waitPageStep() {
  if (keyboard_.hasBufferedInput()) return;
  keyboardInput_.follow(keyboard_.inputDescriptor());
  waitUntil(pageSteps_.nextAfter(Clock::now()), POLLIN, {&keyboardInput_});
}

PosixEventWaiter::Woken PosixEventWaiter::waitUntil(TickSchedule::TimePoint deadline, short events,
                                                    std::initializer_list<Watch*> watches) {
  std::array<pollfd, kMostWatches> entries{};
  std::array<Watch*, kMostWatches> owners{};
  std::size_t count = 0;
  for (Watch* watch : watches) {
    if (count == kMostWatches || watch->gone || watch->descriptor < 0) continue;
    entries[count] = pollfd{watch->descriptor, events, 0};
    owners[count++] = watch;
  }
  auto now = Clock::now();
  if (deadline <= now) return Woken::Deadline;
  timespec timeout = timeUntil(deadline, now);
  int result = ppoll(entries.data(), count, &timeout, nullptr);
  if (result == 0) return Woken::Deadline;
  if (result < 0) return Woken::Other;  // EINTR: a signal, maybe SIGHUP; look again
  Woken woken = Woken::Other;
  for (std::size_t index = 0; index < count; ++index) {
    short reported = entries[index].revents;
    if ((reported & events) != 0) woken = Woken::Ready;
    if ((reported & kGone) != 0) owners[index]->gone = true;
  }
  return woken;
}

}  // namespace gax::platform
