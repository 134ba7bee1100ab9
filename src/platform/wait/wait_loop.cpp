#include "platform/wait/wait_loop.h"

#include <algorithm>

namespace gax::platform::wait {

namespace {

TimePoint roundedUpToGrid(TimePoint time, const TickGrid& grid) {
  if (time <= grid.first) return grid.first;
  const auto ticks = (time - grid.first + grid.period - std::chrono::nanoseconds(1)) / grid.period;
  return grid.first + grid.period * ticks;
}

}  // namespace

Woken WaitLoop::wait(Purpose purpose, TimePoint deadline, std::optional<TickGrid> grid) {
  return waitFrom(now_(), purpose, deadline, grid);
}

Woken WaitLoop::waitFrom(TimePoint now, Purpose purpose, TimePoint deadline,
                         std::optional<TickGrid> grid) {
  watches_.clear();
  watchOf_.assign(parties_.size(), -1);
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
      if (lookAt < wakeAt) {
        wakeAt = lookAt;
        lookAgainFirst = true;
      }
    }
    if (need.descriptor != member.goneDescriptor) member.goneDescriptor = -1;
    if (need.descriptor < 0 || need.descriptor == member.goneDescriptor ||
        need.events == kNoEvents) {
      continue;
    }
    watchOf_[index] = static_cast<int>(watches_.size());
    watches_.push_back({need.descriptor, need.events});
  }
  // Nothing was asked of the kernel, so no party is told anything.
  if (readyNow) return Woken::Ready;
  const bool sleepDue = wakeAt > now;
  outcomes_.assign(watches_.size(), sleepDue ? Outcome::Quiet : Outcome::Unwatched);
  bool slept = true;
  if (sleepDue) slept = kernel_.sleep(watches_, wakeAt, outcomes_);
  if (!slept) std::fill(outcomes_.begin(), outcomes_.end(), Outcome::Interrupted);
  Woken woken = !slept                                  ? Woken::Signal
                : wakeAt >= deadline || !lookAgainFirst ? Woken::Deadline
                                                        : Woken::LookAgain;
  bool gone = false;
  for (std::size_t index = 0; index < parties_.size(); ++index) {
    Member& member = parties_[index];
    const int watch = watchOf_[index];
    Outcome outcome = watch < 0 ? Outcome::Unwatched : outcomes_[static_cast<std::size_t>(watch)];
    if (!slept) outcome = Outcome::Interrupted;
    if (outcome == Outcome::Ready) woken = Woken::Ready;
    if (outcome == Outcome::Gone) {
      gone = true;
      member.goneDescriptor = watches_[static_cast<std::size_t>(watch)].descriptor;
    }
    member.party->told(outcome);
  }
  if (gone && woken != Woken::Ready) woken = Woken::Gone;
  return woken;
}

}  // namespace gax::platform::wait
