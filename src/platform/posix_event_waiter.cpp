#include "platform/posix_event_waiter.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <ctime>

namespace gax::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
// The keyboard, the line, the line's output descriptor where it has one of its own,
// and one more party (a link to another node).
constexpr std::size_t kMostWatches = 4;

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

std::int32_t TickSchedule::passedBy(TimePoint now, std::int32_t ticks) {
  if (!started_ || now < next_ || ticks <= 0) return 0;
  const auto passed = std::min<std::int64_t>(ticks, (now - next_) / period_ + 1);
  next_ += period_ * (passed - 1);
  return static_cast<std::int32_t>(passed);
}

void PosixEventWaiter::Watch::follow(int current) {
  if (current == descriptor) return;
  descriptor = current;
  gone = false;
}

PosixEventWaiter::PosixEventWaiter(const InputSource& keyboard, const InputSource& line)
    : keyboard_(keyboard), line_(line) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  pthread_sigmask(SIG_BLOCK, nullptr, &sleepingMask_);
  sigdelset(&sleepingMask_, SIGHUP);
}

PosixEventWaiter::~PosixEventWaiter() {
  if (epoll_ >= 0) close(epoll_);
}

void PosixEventWaiter::registerWatch(std::size_t slot, const Watch& watch) {
  Registration wanted{watch.gone ? -1 : watch.descriptor, 0};
  if ((watch.events & POLLIN) != 0) wanted.events |= EPOLLIN;
  if ((watch.events & POLLOUT) != 0) wanted.events |= EPOLLOUT;
  Registration& registered = registered_[slot];
  if (registered.descriptor == wanted.descriptor && registered.events == wanted.events) return;
  epoll_event interest{};
  interest.events = wanted.events;
  interest.data.u32 = static_cast<std::uint32_t>(slot);
  if (registered.descriptor >= 0 && registered.descriptor == wanted.descriptor) {
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, wanted.descriptor, &interest) == 0) {
      registered = wanted;
      return;
    }
  }
  if (registered.descriptor >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, registered.descriptor, nullptr);
  registered = Registration{};
  if (wanted.descriptor < 0) return;
  // The same descriptor twice (the keyboard and the line on one terminal) is watched
  // once; one that epoll cannot watch (a regular file) is left out.
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wanted.descriptor, &interest) == 0) registered = wanted;
}

std::int32_t PosixEventWaiter::waitForInputTicks(std::int32_t ticks) {
  if (keyboard_.hasBufferedInput() || line_.hasBufferedInput()) return 0;
  if (party_ != nullptr && party_->hasBufferedInput()) return 0;
  ticks = std::max<std::int32_t>(ticks, 1);
  if (keyboard_.needsRegularLook() || line_.needsRegularLook()) {
    ticks = std::min(ticks, kRegularLookTicks);
  }
  const bool lineWasOpen = line_.inputDescriptor() >= 0;
  flushBeforeSleep();
  keyboardInput_.follow(keyboard_.inputDescriptor());
  keyboardInput_.events = POLLIN;
  lineInput_.follow(lineWasOpen ? line_.inputDescriptor() : -1);
  partyInput_.follow(party_ != nullptr ? party_->inputDescriptor() : -1);
  partyInput_.events = POLLIN;
  // A flush that found the caller gone (EPIPE on a pipe or a socket whose reader left)
  // took the line's descriptor away: nothing but the deadline, minutes off, would end
  // this sleep, so the program is let see the hang-up first.
  if (lineWasOpen && lineInput_.descriptor < 0) return 0;
  watchLineOutputDuringInput(lineWasOpen);
  const auto first = pollTicks_.nextAfter(Clock::now());
  sleepUntil(first + kPollTick * (ticks - 1),
             {&keyboardInput_, &lineInput_, &lineOutputSide_, &partyInput_},
             Through::Epoll);
  // The poll that follows would only ask again what the sleep has just answered.
  if (keyboardInput_.quiet) keyboard_.noteNoInputAfterWait();
  if (lineInput_.quiet) line_.noteNoInputAfterWait();
  return pollTicks_.passedBy(Clock::now(), ticks);
}

void PosixEventWaiter::watchLineOutputDuringInput(bool lineOpen) {
  // What the line did not take yet is offered again the moment it has room, not only
  // when a key comes: the caller must see the rest of the screen while the program
  // waits. A line that stays full costs no wake-ups.
  const short room = outputPending() ? POLLOUT : 0;
  const int output = lineOpen ? line_.outputDescriptor() : -1;
  lineInput_.events = POLLIN;
  if (output == lineInput_.descriptor) {
    lineInput_.events |= room;
    lineOutputSide_.follow(-1);
    return;
  }
  lineOutputSide_.follow(output);
  // Asking for nothing still reports the descriptor's error or hang-up.
  lineOutputSide_.events = room;
}

void PosixEventWaiter::waitForOutput(std::chrono::milliseconds atMost) {
  flushBeforeSleep();
  lineOutput_.follow(line_.outputDescriptor());
  lineOutput_.events = POLLOUT;
  auto bound = atMost;
  if (line_.needsRegularLook()) bound = std::min(bound, kRegularLook);
  // Nothing to sleep on: the next look at the line finds out why, a tick on.
  if (lineOutput_.gone || lineOutput_.descriptor < 0) bound = std::min(bound, kPollTick);
  sleepUntil(Clock::now() + bound, {&lineOutput_});
}

void PosixEventWaiter::waitSecondsOrLocalKey(int seconds) {
  flushBeforeSleep();
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline && !keyboard_.hasBufferedInput()) {
    keyboardInput_.follow(keyboard_.inputDescriptor());
    keyboardInput_.events = POLLIN;
    if (sleepUntil(deadline, {&keyboardInput_}) == Woken::Ready) return;
  }
}

void PosixEventWaiter::waitPageStep() {
  if (keyboard_.hasBufferedInput()) return;
  flushBeforeSleep();
  keyboardInput_.follow(keyboard_.inputDescriptor());
  keyboardInput_.events = POLLIN;
  sleepUntil(pageSteps_.nextAfter(Clock::now()), {&keyboardInput_});
}

PosixEventWaiter::Woken PosixEventWaiter::sleepUntil(TickSchedule::TimePoint deadline,
                                                     std::initializer_list<Watch*> watches,
                                                     Through through) {
  Woken woken = Woken::Deadline;
  if (through == Through::Epoll && sleepInEpoll(deadline, woken)) return woken;
  return sleepInPoll(deadline, watches);
}

bool PosixEventWaiter::sleepInEpoll(TickSchedule::TimePoint deadline, Woken& woken) {
  if (epoll_ < 0) return false;
  std::array<Watch*, kMostWatches> watches{&keyboardInput_, &lineInput_, &lineOutputSide_,
                                           &partyInput_};
  for (std::size_t slot = 0; slot < watches.size(); ++slot) {
    watches[slot]->quiet = false;
    registerWatch(slot, *watches[slot]);
  }
  const auto now = Clock::now();
  if (deadline <= now) return true;
  timespec timeout = timeUntil(deadline, now);
  std::array<epoll_event, kMostWatches> events{};
  int result = epoll_pwait2(epoll_, events.data(), static_cast<int>(events.size()), &timeout,
                            &sleepingMask_);
  if (result < 0) {
    woken = Woken::Other;
    if (errno != ENOSYS) return true;  // EINTR: a signal, maybe SIGHUP; look again
    close(epoll_);
    epoll_ = -1;
    return false;
  }
  std::array<bool, kMostWatches> woke{};
  for (int index = 0; index < result; ++index) {
    const epoll_event& event = events[static_cast<std::size_t>(index)];
    if (event.data.u32 >= woke.size()) continue;
    woke[event.data.u32] = true;
    if ((event.events & (EPOLLHUP | EPOLLERR)) != 0) watches[event.data.u32]->gone = true;
  }
  for (std::size_t slot = 0; slot < watches.size(); ++slot) {
    if (registered_[slot].descriptor >= 0 && !woke[slot]) watches[slot]->quiet = true;
  }
  woken = result == 0 ? Woken::Deadline : Woken::Ready;
  return true;
}

void PosixEventWaiter::flushBeforeSleep() {
  for (OutputFlusher* flusher : flushers_) flusher->flushPendingOutput();
}

bool PosixEventWaiter::outputPending() const {
  for (const OutputFlusher* flusher : flushers_) {
    if (flusher->hasPendingOutput()) return true;
  }
  return false;
}

PosixEventWaiter::Woken PosixEventWaiter::sleepInPoll(TickSchedule::TimePoint deadline,
                                                      std::initializer_list<Watch*> watches) {
  std::array<pollfd, kMostWatches> entries{};
  std::array<Watch*, kMostWatches> owners{};
  std::size_t count = 0;
  for (Watch* watch : watches) {
    watch->quiet = false;
    if (count == kMostWatches || watch->gone || watch->descriptor < 0) continue;
    entries[count] = pollfd{watch->descriptor, watch->events, 0};
    owners[count++] = watch;
  }
  auto now = Clock::now();
  if (deadline <= now) return Woken::Deadline;
  timespec timeout = timeUntil(deadline, now);
  int result = ppoll(entries.data(), count, &timeout, &sleepingMask_);
  if (result == 0) {
    for (std::size_t index = 0; index < count; ++index) owners[index]->quiet = true;
    return Woken::Deadline;
  }
  if (result < 0) return Woken::Other;  // EINTR: a signal, maybe SIGHUP; look again
  Woken woken = Woken::Other;
  for (std::size_t index = 0; index < count; ++index) {
    short reported = entries[index].revents;
    if ((reported & entries[index].events) != 0) woken = Woken::Ready;
    if ((reported & kGone) != 0) owners[index]->gone = true;
    if (reported == 0) owners[index]->quiet = true;
  }
  return woken;
}

}  // namespace gax::platform
