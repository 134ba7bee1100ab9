#pragma once

#include <array>
#include <chrono>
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

 private:
  std::chrono::nanoseconds period_;
  TimePoint next_{};
  bool started_ = false;
};

// Sleeps in ppoll() on the caller's line and the local keyboard. A descriptor that
// reports a hang-up or an error is left out of later waits until its source gives
// another one, so that it never makes a wait return at once again and again. Before
// any wait sleeps, the devices that gather output hand it over: nobody on the other
// side should wait for bytes while the program sleeps.
class PosixEventWaiter final : public EventWaiter {
 public:
  PosixEventWaiter(const InputSource& keyboard, const InputSource& line);
  ~PosixEventWaiter() override;

  void waitForInputOrTick() override;
  void waitForOutputOrTick() override;
  void waitSecondsOrLocalKey(int seconds) override;
  void waitPageStep() override;

  // A device whose gathered output goes out before every sleep; kept by reference.
  void addOutputFlusher(OutputFlusher& flusher) { flushers_.push_back(&flusher); }

  static constexpr std::chrono::milliseconds kPollTick{10};
  static constexpr std::chrono::milliseconds kPageStep{6};

 private:
  // One descriptor of a source as the waits see it.
  struct Watch {
    int descriptor = -1;
    bool gone = false;   // it reported POLLHUP, POLLERR or POLLNVAL
    bool quiet = false;  // the last wait watched it and it reported nothing
    // Takes the source's present descriptor; a new one is watched afresh.
    void follow(int current);
  };

  enum class Woken { Deadline, Ready, Other };
  // One ppoll() on the usable watches for `events`, until `deadline` at the latest.
  // Ready when one of them reported the events; Other for a hang-up, an error or a
  // signal, so that the caller can look at the line before sleeping again.
  Woken waitUntil(TickSchedule::TimePoint deadline, short events,
                  std::initializer_list<Watch*> watches);
  // The key waits, a hundred a second, sleep in epoll with both descriptors
  // registered once, rather than handing them to the kernel at every wait.
  bool waitForKeyInEpoll(TickSchedule::TimePoint now, TickSchedule::TimePoint deadline);
  void registerWatch(std::size_t slot, const Watch& watch);
  // The one hook every wait calls before it sleeps.
  void flushBeforeSleep();

  int epoll_ = -1;
  std::array<int, 2> registered_{-1, -1};

  const InputSource& keyboard_;
  const InputSource& line_;
  TickSchedule pollTicks_{kPollTick};
  TickSchedule pageSteps_{kPageStep};
  Watch keyboardInput_;
  Watch lineInput_;
  Watch lineOutput_;
  std::vector<OutputFlusher*> flushers_;
};

}  // namespace gax::platform
