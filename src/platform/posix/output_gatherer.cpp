#include "platform/posix/output_gatherer.h"

#include <optional>

namespace gax::platform::line {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void OutputGatherer::flush() {
  tookSome_ = false;
  if (gone_ || pending_.empty()) return;
  if (setup_.policy == StallPolicy::Hold) {
    flushOnce();
  } else {
    flushWaitingThenDropping();
  }
}

// One write: after a partial one the kernel has no more room, and asking again at once
// would only cost a system call.
void OutputGatherer::flushOnce() {
  const WriteAttempt attempt = writeWithoutBlocking(setup_.descriptor, pending_, setup_.mode);
  if (attempt.gone) {
    gone_ = true;
    pending_.clear();
    return;
  }
  tookSome_ = attempt.written > 0;
  pending_.erase(0, attempt.written);
}

void OutputGatherer::flushWaitingThenDropping() {
  std::string_view rest = pending_;
  std::optional<Clock::time_point> giveUpAt;
  while (!gone_ && !rest.empty()) {
    const WriteAttempt attempt = writeWithoutBlocking(setup_.descriptor, rest, setup_.mode);
    if (attempt.gone) {
      gone_ = true;
    } else if (attempt.written > 0) {
      stalled_ = false;
      tookSome_ = true;
      rest.remove_prefix(attempt.written);
    } else if (stalled_) {
      break;  // still not reading: this burst is dropped at once
    } else {
      const auto now = Clock::now();
      if (!giveUpAt) giveUpAt = now + setup_.stallBound;
      if (now >= *giveUpAt) {
        stalled_ = true;
        break;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUpAt - now);
      if (waitForRoom(setup_.descriptor, left) == Room::Gone) gone_ = true;
    }
  }
  pending_.clear();
}

}  // namespace gax::platform::line
