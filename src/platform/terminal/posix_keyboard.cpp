#include "platform/terminal/posix_keyboard.h"
#include "platform/posix/nonblocking_write.h"
#include "platform/posix/signals.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace gax::platform::terminal {
namespace {

// One read takes what a burst of keys or a pasted line brings; the rest waits for
// the next poll.
constexpr std::size_t kReadChunk = 256;
constexpr int kNoWait = 0;

}  // namespace

PosixKeyboard::PosixKeyboard(int descriptor, Clock& clock, bool enabled)
    : descriptor_(descriptor), clock_(clock) {
  setEnabled(enabled);
}

void PosixKeyboard::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    rawMode_.reset();
    return;
  }
  if (connected()) {
    // Nothing comes back for a descriptor that is no terminal: it is read as it is.
    rawMode_ = posix::TerminalModeGuard::apply(descriptor_, posix::makeKeyboardRaw);
  }
}

bool PosixKeyboard::terminalGone() const {
  // Asked at every key poll: the flag alone, which the next wait sets for a SIGHUP.
  return !connected() || posix::hangupSeenByWaits();
}

LocalKey PosixKeyboard::readKey() {
  if (!enabled_ || terminalGone()) return LocalKey::none();
  if (!decoder_.hasKeys()) readAvailable();
  // Nothing typed and no sequence begun: no need to read the clock (every key poll
  // runs this, one after each line sent too).
  if (!decoder_.hasKeys() && !decoder_.awaitingMore()) return LocalKey::none();
  return decoder_.next(clock_.monotonicNow());
}

int PosixKeyboard::inputDescriptor() const {
  return enabled_ && !terminalGone() ? descriptor_ : -1;
}

bool PosixKeyboard::hasBufferedInput() const {
  return enabled_ && decoder_.hasKeys();
}

wait::Need PosixKeyboard::prepareForWait(wait::Purpose purpose, wait::TimePoint) {
  lastPurpose_ = purpose;
  // A wait for room on the caller's line is not ended by a local key.
  if (purpose == wait::Purpose::Output) return {};
  wait::Need need;
  need.descriptor = inputDescriptor();
  need.events = wait::kReadable;
  need.readyNow = hasBufferedInput();
  if (purpose == wait::Purpose::Input) need.lookAgainBy = lookAgainAt();
  return need;
}

std::optional<wait::TimePoint> PosixKeyboard::lookAgainAt() const {
  if (!enabled_) return std::nullopt;
  return decoder_.lookAgainAt();
}

void PosixKeyboard::told(wait::Outcome outcome) {
  if (outcome == wait::Outcome::Quiet && lastPurpose_ == wait::Purpose::Input) {
    quietSinceWait_ = true;
  }
}

void PosixKeyboard::readAvailable() {
  if (!connected()) return;
  if (quietSinceWait_) {
    quietSinceWait_ = false;
    return;
  }
  pollfd watched{descriptor_, POLLIN, 0};
  int ready = ::poll(&watched, 1, kNoWait);
  if (ready <= 0) return;  // nothing yet, or interrupted: the next poll looks again
  if ((watched.revents & POLLIN) == 0) {
    // Hung up or invalid with nothing left to read: the terminal is gone.
    disconnect();
    return;
  }
  std::array<char, kReadChunk> bytes{};
  ssize_t count = ::read(descriptor_, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)),
                  clock_.monotonicNow());
  } else if (count == 0 || !posix::isTransientError(errno)) {
    disconnect();
  }
}

void PosixKeyboard::disconnect() {
  // The keyboard goes quiet for good: a descriptor at end of file or hung up would
  // report input again at once, and a wait on it would spin.
  descriptor_ = -1;
}

}  // namespace gax::platform::terminal
