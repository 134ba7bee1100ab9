#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/event_waiter.h"
#include "platform/input_source.h"
#include "platform/output_flusher.h"

namespace gax::platform {

// A run of deadlines a fixed period apart on the monotonic clock. Waits that end
// early keep the deadline they had, so the ticks never drift; once the program has
// fallen more than a period behind, the run starts again from now instead of
// catching up with a burst of deadlines already past.
class TickSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit TickSchedule(std::chrono::nanoseconds period) : period_(period) {}

  // The next deadline after `now`.
  TimePoint nextAfter(TimePoint now);
  // How many of `ticks` deadlines, the first of them the one nextAfter() last gave,
  // have passed by `now`; the run goes on from the last of them.
  std::int32_t passedBy(TimePoint now, std::int32_t ticks);

 private:
  std::chrono::nanoseconds period_;
  TimePoint next_{};
  bool started_ = false;
};

// Sleeps in epoll or ppoll() on the caller's line and the local keyboard. A descriptor
// that reports a hang-up or an error is left out of later waits until its source gives
// another one, so that it never makes a wait return at once again and again. SIGHUP,
// which the program keeps blocked, is let in only while it sleeps, so that a hang-up
// signalled just before a long sleep still ends it at once. Before any wait sleeps, the
// devices that gather output hand it over: nobody on the other side should wait for
// bytes while the program sleeps.
class PosixEventWaiter final : public EventWaiter {
 public:
  PosixEventWaiter(const InputSource& keyboard, const InputSource& line);
  ~PosixEventWaiter() override;

  std::int32_t waitForInputTicks(std::int32_t ticks) override;
  void waitForOutput(std::chrono::milliseconds atMost) override;
  void waitSecondsOrLocalKey(int seconds) override;
  void waitPageStep() override;
  void setWaitParty(const InputSource* party) override { party_ = party; }

  // A device whose gathered output goes out before every sleep; kept by reference.
  void addOutputFlusher(OutputFlusher& flusher) { flushers_.push_back(&flusher); }

  static constexpr std::chrono::milliseconds kPageStep{6};
  // The longest sleep, in poll ticks, while a source needs a regular look: 10 a second.
  static constexpr std::int32_t kRegularLookTicks = 10;
  static constexpr std::chrono::milliseconds kRegularLook = kPollTick * kRegularLookTicks;

 private:
  // One descriptor of a source as the waits see it.
  struct Watch {
    int descriptor = -1;
    short events = 0;    // what the next sleep waits for; hang-ups and errors always count
    bool gone = false;   // it reported POLLHUP, POLLERR or POLLNVAL
    bool quiet = false;  // the last wait watched it and it reported nothing
    // Takes the source's present descriptor; a new one is watched afresh.
    void follow(int current);
  };
  // A descriptor as epoll has it registered.
  struct Registration {
    int descriptor = -1;
    std::uint32_t events = 0;
  };

  enum class Woken { Deadline, Ready, Other };
  enum class Through { Poll, Epoll };
  // Every sleep of the waiter: on the usable watches for their events, until `deadline`
  // at the latest. Ready when one of them reported its events; Other for a hang-up, an
  // error or a signal, so that the caller can look at the line before sleeping again.
  Woken sleepUntil(TickSchedule::TimePoint deadline, std::initializer_list<Watch*> watches,
                   Through through = Through::Poll);
  Woken sleepInPoll(TickSchedule::TimePoint deadline, std::initializer_list<Watch*> watches);
  // The key waits sleep in epoll with their descriptors registered once, rather than
  // handing them to the kernel at every wait. False when epoll cannot serve (no
  // epoll_pwait2 in this kernel): ppoll() then does.
  bool sleepInEpoll(TickSchedule::TimePoint deadline, Woken& woken);
  void registerWatch(std::size_t slot, const Watch& watch);
  // What a key wait asks of the line's output: room while gathered bytes wait for it,
  // and on an output descriptor of its own (a pipe, standard output) its error or
  // hang-up, so that a caller whose output side went is seen at once.
  void watchLineOutputDuringInput(bool lineOpen);
  // The one hook every wait calls before it sleeps (once, however often it sleeps).
  void flushBeforeSleep();
  // Some output is still waiting for the kernel to take it.
  bool outputPending() const;

  sigset_t sleepingMask_{};  // the program's signal mask with SIGHUP let in
  int epoll_ = -1;
  std::array<Registration, 4> registered_{};

  const InputSource& keyboard_;
  const InputSource& line_;
  TickSchedule pollTicks_{kPollTick};
  TickSchedule pageSteps_{kPageStep};
  Watch keyboardInput_;
  Watch lineInput_;
  Watch lineOutput_;
  // The line's output descriptor in the key waits, where it is not its input one.
  Watch lineOutputSide_;
  const InputSource* party_ = nullptr;
  Watch partyInput_;
  std::vector<OutputFlusher*> flushers_;
};

}  // namespace gax::platform
