#include "platform/terminal/posix_keyboard.h"
#include "platform/posix/nonblocking_write.h"
#include "platform/posix/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace gax::platform {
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

PosixKeyboard::~PosixKeyboard() {
  closeOwnDescription();
}

void PosixKeyboard::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  look_ = Look::Due;
  if (!enabled) {
    rawMode_.reset();
    // Standard input may be the caller's line from now on: no copy of ours may hold it.
    closeOwnDescription();
    return;
  }
  if (connected()) {
    own_ = reopenNonBlocking(descriptor_, O_RDONLY);
    // Nothing comes back for a descriptor that is no terminal: it is read as it is.
    rawMode_ = TerminalModeGuard::apply(descriptor_, makeKeyboardRaw);
  }
}

bool PosixKeyboard::terminalGone() const {
  // Asked at every key poll: the flag alone, which the next wait sets for a SIGHUP.
  return !connected() || hangupSeenByWaits();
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

void PosixKeyboard::closeOwnDescription() {
  if (own_ < 0) return;
  ::close(own_);
  own_ = -1;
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
  switch (outcome) {
    case wait::Outcome::Quiet:
      // Watched to the end of the sleep: nothing came. A wait for room on the line
      // does not watch the keyboard, and reports its own descriptors only.
      if (lastPurpose_ != wait::Purpose::Output) look_ = Look::NotDue;
      return;
    case wait::Outcome::Ready:
      look_ = Look::DueReadable;
      return;
    case wait::Outcome::Gone:
    case wait::Outcome::Unwatched:
    case wait::Outcome::Interrupted:
      look_ = Look::Due;
      return;
  }
}

void PosixKeyboard::readAvailable() {
  if (!connected() || look_ == Look::NotDue) return;
  look_ = Look::NotDue;
  // Our own description returns at once when nothing is there; the shared blocking one
  // is read only once poll() has said a read would return.
  if (own_ < 0 && !readWouldReturn()) return;
  std::array<char, kReadChunk> bytes{};
  ssize_t count = ::read(readDescriptor(), bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)),
                  clock_.monotonicNow());
    // A full chunk may have left more behind.
    if (static_cast<std::size_t>(count) == bytes.size()) look_ = Look::Due;
  } else if (count == 0 || !isTransientError(errno)) {
    disconnect();
  } else if (errno == EINTR) {
    look_ = Look::Due;  // the next poll looks again
  }
}

// Whether a read of the blocking descriptor returns at once; a terminal found hung up
// or invalid with nothing left to read is gone.
bool PosixKeyboard::readWouldReturn() {
  pollfd watched{readDescriptor(), POLLIN, 0};
  const int ready = ::poll(&watched, 1, kNoWait);
  if (ready < 0) look_ = Look::Due;  // interrupted: the next poll looks again
  if (ready <= 0) return false;
  if ((watched.revents & POLLIN) == 0) {
    disconnect();
    return false;
  }
  return true;
}

void PosixKeyboard::disconnect() {
  // The keyboard goes quiet for good: a descriptor at end of file or hung up would
  // report input again at once, and a wait on it would spin.
  closeOwnDescription();
  descriptor_ = -1;
}

}  // namespace gax::platform
