/*
 * Turns the program's pauses into calls of one wait loop that the keyboard, the line and an
 * exchangeable linked party share. Each public wait first notes whether the linked party is
 * absent, then picks a purpose and a deadline. setWaitParty() reads that note to decide whether
 * what a returning party knows is stale.
 */
#include "platform/wait/posix_event_waiter.h"

#include <algorithm>

namespace gax::platform {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PosixEventWaiter::PosixEventWaiter(wait::WaitParty& keyboard, wait::WaitParty& line)
    : loop_(kernel_, [] { return Clock::now(); }) {
  // The keyboard first: a key already decoded ends a wait before anything is flushed.
  loop_.addParty(keyboard);
  loop_.addParty(line);
  loop_.addParty(linked_);
}

wait::Need PosixEventWaiter::PartySlot::prepareForWait(wait::Purpose purpose, wait::TimePoint now) {
  if (party == nullptr || purpose != wait::Purpose::Input) return {};
  return party->prepareForWait(purpose, now);
}

void PosixEventWaiter::PartySlot::told(wait::Outcome outcome) {
  if (party != nullptr) party->told(outcome);
}

void PosixEventWaiter::setWaitParty(wait::WaitParty* party) {
  if (party == nullptr) {
    lastParty_ = linked_.party;
    waitedWithoutParty_ = false;
  } else if (party != lastParty_ || waitedWithoutParty_) {
    party->told(wait::Outcome::Unwatched);
  }
  linked_.party = party;
}

void PosixEventWaiter::noteWait() {
  if (linked_.party == nullptr) waitedWithoutParty_ = true;
}

std::int32_t PosixEventWaiter::waitForInputTicks(std::int32_t ticks) {
  noteWait();
  ticks = std::max<std::int32_t>(ticks, 1);
  const auto now = Clock::now();
  const auto first = pollTicks_.nextAfter(now);
  // `first` already counts as one tick, hence the minus one: 3 ticks of 10 ms end 20 ms after
  // `first`. A count below 1 was raised to 1, or the deadline would fall before `first`.
  const auto deadline = first + kPollTick * (ticks - 1);
  loop_.waitFrom(now, wait::Purpose::Input, deadline, wait::TickGrid{first, kPollTick});
  return pollTicks_.passedBy(Clock::now(), ticks);
}

void PosixEventWaiter::waitForOutput(std::chrono::milliseconds atMost) {
  noteWait();
  const auto now = Clock::now();
  loop_.waitFrom(now, wait::Purpose::Output, now + atMost);
}

void PosixEventWaiter::waitSecondsOrLocalKey(int seconds) {
  noteWait();
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  do {
    // Any other wake-up, such as a signal or a party's time to look again, leads to another sleep
    // towards the same deadline.
    if (loop_.wait(wait::Purpose::Other, deadline) == wait::Woken::Ready) return;
  } while (Clock::now() < deadline);
}

void PosixEventWaiter::waitPageStep() {
  noteWait();
  loop_.wait(wait::Purpose::Other, pageSteps_.nextAfter(Clock::now()));
}

}  // namespace gax::platform
