#pragma once

#include <chrono>
#include <cstdint>

#include "platform/event_waiter.h"
#include "platform/wait/posix_kernel.h"
#include "platform/wait/tick_schedule.h"
#include "platform/wait/wait_loop.h"
#include "platform/wait/wait_party.h"

namespace gax::platform {

// The program's waits, each one sleep of the wait loop on every party (the local
// keyboard, the caller's line, then what addParty() adds: the console, a link to
// another node) in ppoll(). Before it sleeps every party hands over the output it has
// gathered: nobody on the other side should wait for bytes while the program sleeps.
class PosixEventWaiter final : public EventWaiter {
 public:
  PosixEventWaiter(wait::WaitParty& keyboard, wait::WaitParty& line);

  std::int32_t waitForInputTicks(std::int32_t ticks) override;
  void waitForOutput(std::chrono::milliseconds atMost) override;
  void waitSecondsOrLocalKey(int seconds) override;
  void waitPageStep() override;
  // A party given back after waits that ran without it is told so (Unwatched): what
  // it learnt of its descriptor from earlier waits may no longer hold. Given back with
  // no wait in between, what it knows still holds.
  void setWaitParty(wait::WaitParty* party) override;

  // One more party of every wait; kept by reference.
  void addParty(wait::WaitParty& party) { loop_.addParty(party); }

  static constexpr std::chrono::milliseconds kPageStep{6};
  // The longest sleep, in poll ticks, of a party that must look regularly (a modem
  // line's carrier): 10 a second.
  static constexpr std::int32_t kRegularLookTicks = 10;

 private:
  // The place of the party that setWaitParty() gives: it takes part in the waits for
  // input only, and while none is set it asks for nothing.
  struct PartySlot final : wait::WaitParty {
    wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override;
    void told(wait::Outcome outcome) override;
    wait::WaitParty* party = nullptr;
  };

  // One more wait has begun: a party not set now is not watched by it.
  void noteWait();

  wait::PosixKernel kernel_;
  PartySlot linked_;
  // The party that setWaitParty() last took away, and whether a wait ran since.
  wait::WaitParty* lastParty_ = nullptr;
  bool waitedWithoutParty_ = true;
  wait::WaitLoop loop_;
  wait::TickSchedule pollTicks_{kPollTick};
  wait::TickSchedule pageSteps_{kPageStep};
};

}  // namespace gax::platform
