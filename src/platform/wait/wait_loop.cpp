/*
 * Runs one round of a wait: it collects every party's needs, sleeps once and hands out the
 * results. waitFrom() gathers the watches through watchSide(), and `watchOf_` remembers which of
 * them belong to which party, so that outcomeOf() can fold a party's two sides into one outcome.
 * The marks for descriptors that have gone outlast the round; the other lists are built anew each
 * time.
 */
#include "platform/wait/wait_loop.h"

#include <algorithm>

namespace gax::platform::wait {

namespace {

constexpr std::size_t kInputSide = 0;
constexpr std::size_t kOutputSide = 1;

// Adding the period less 1 ns makes the division round up: on a 10 ms grid from 100 ms, 112
// becomes 120 while 110 stays 110.
TimePoint roundedUpToGrid(TimePoint time, const TickGrid& grid) {
  if (time <= grid.first) return grid.first;
  const auto ticks = (time - grid.first + grid.period - std::chrono::nanoseconds(1)) / grid.period;
  return grid.first + grid.period * ticks;
}

}  // namespace

Woken WaitLoop::wait(Purpose purpose, TimePoint deadline, std::optional<TickGrid> grid) {
  return waitFrom(now_(), purpose, deadline, grid);
}

int WaitLoop::watchSide(Member& member, std::size_t side, int descriptor, std::uint8_t events,
                        bool eventsRequired) {
  int& gone = member.goneDescriptor[side];
  // Naming another descriptor, or -1 for one round, clears the mark, so a reopened descriptor with
  // the same number is watched again.
  if (descriptor != gone) gone = kNoWatch;
  if (descriptor < 0 || descriptor == gone || (eventsRequired && events == kNoEvents)) {
    return kNoWatch;
  }
  watches_.push_back({descriptor, events});
  return static_cast<int>(watches_.size() - 1);
}

Woken WaitLoop::waitFrom(TimePoint now, Purpose purpose, TimePoint deadline,
                         std::optional<TickGrid> grid) {
  watches_.clear();
  watchOf_.assign(parties_.size(), PerSide{kNoWatch, kNoWatch});
  bool readyNow = false;
  TimePoint wakeAt = deadline;
  bool lookAgainFirst = false;
  for (std::size_t index = 0; index < parties_.size(); ++index) {
    Member& member = parties_[index];
    const Need need = member.party->prepareForWait(purpose, now);
    if (need.readyNow) {
      readyNow = true;
      break;
    }
    if (need.lookAgainBy) {
      const TimePoint lookAt = grid ? roundedUpToGrid(*need.lookAgainBy, *grid) : *need.lookAgainBy;
      // Strictly earlier, so a tie with the caller's deadline is reported as Deadline.
      if (lookAt < wakeAt) {
        wakeAt = lookAt;
        lookAgainFirst = true;
      }
    }
    watchOf_[index][kInputSide] = watchSide(member, kInputSide, need.descriptor, need.events, true);
    // Asking for no events still reports the output descriptor's error or hang-up.
    watchOf_[index][kOutputSide] =
        watchSide(member, kOutputSide, need.outputDescriptor, need.outputEvents, false);
  }
  // Nothing was asked of the kernel, so no party is told anything.
  if (readyNow) return Woken::Ready;
  // With no time left the kernel is not called, and watched parties hear Unwatched, not Quiet, as
  // nobody looked at their descriptors.
  const bool sleepDue = wakeAt > now;
  outcomes_.assign(watches_.size(), sleepDue ? Outcome::Quiet : Outcome::Unwatched);
  bool slept = true;
  if (sleepDue) slept = kernel_.sleep(watches_, wakeAt, outcomes_);
  // Provisional: the kernel does not say whether time ran out or a descriptor reported, so the
  // outcomes below may still turn this into Ready or Gone.
  Woken woken = !slept                                  ? Woken::Signal
                : wakeAt >= deadline || !lookAgainFirst ? Woken::Deadline
                                                        : Woken::LookAgain;
  bool gone = false;
  for (std::size_t index = 0; index < parties_.size(); ++index) {
    const Outcome outcome = outcomeOf(parties_[index], watchOf_[index], slept, gone);
    if (outcome == Outcome::Ready) woken = Woken::Ready;
    parties_[index].party->told(outcome);
  }
  // A party with something to read matters more than another's hang-up.
  if (gone && woken != Woken::Ready) woken = Woken::Gone;
  return woken;
}

Outcome WaitLoop::outcomeOf(Member& member, const PerSide& watch, bool slept, bool& gone) {
  if (!slept) return Outcome::Interrupted;
  std::array<Outcome, kSides> sides{Outcome::Unwatched, Outcome::Unwatched};
  for (std::size_t side = 0; side < kSides; ++side) {
    if (watch[side] == kNoWatch) continue;
    sides[side] = outcomes_[static_cast<std::size_t>(watch[side])];
    if (sides[side] == Outcome::Gone) {
      // Marked even when the other side is ready and the party is told Ready, or the next sleep
      // would end at once on the same hang-up.
      gone = true;
      member.goneDescriptor[side] = watches_[static_cast<std::size_t>(watch[side])].descriptor;
    }
  }
  if (sides[kInputSide] == Outcome::Ready || sides[kOutputSide] == Outcome::Ready) {
    return Outcome::Ready;
  }
  if (sides[kInputSide] == Outcome::Gone || sides[kOutputSide] == Outcome::Gone) {
    return Outcome::Gone;
  }
  // Quiet or Unwatched. A party with only an output watch hears Unwatched when nothing happened.
  return sides[kInputSide];
}

}  // namespace gax::platform::wait
