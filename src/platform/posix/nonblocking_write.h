#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace gax::platform {

// How a descriptor can be written without waiting.
enum class WriteMode {
  NonBlocking,  // our own file description, opened with O_NONBLOCK
  Socket,       // send() with MSG_DONTWAIT leaves the shared flags alone
  Shared,       // a blocking description the program shares with the board
};

// What one write attempt did.
struct WriteAttempt {
  std::size_t written = 0;  // 0 when the descriptor had no room (EAGAIN)
  bool gone = false;        // EIO, EPIPE, ECONNRESET...: retrying cannot mend it
};

// One write of as much of `bytes` as the kernel takes at once. A shared blocking
// description is switched to O_NONBLOCK for this one write and put back right after,
// so that the board's copy of it (standard output, an inherited tty) never sees the
// change; should a signal end the program in between, restoreAllTerminals() puts it
// back.
WriteAttempt writeWithoutBlocking(int descriptor, std::string_view bytes, WriteMode mode) noexcept;

// A terminal or a pipe reached again through /proc: a file description of our own,
// non-blocking, so that reads and writes return at once without touching the flags of
// the description that the program shares with whoever started it. `access` is
// O_RDONLY, O_WRONLY or O_RDWR. -1 where that cannot be (a socket, a file, no /proc).
int reopenNonBlocking(int descriptor, int access) noexcept;

// EAGAIN, EWOULDBLOCK or EINTR: nothing went wrong that a later try cannot mend.
bool isTransientError(int error) noexcept;

// What a wait for room on a descriptor saw.
enum class Room {
  Ready,     // a write may take bytes now
  Gone,      // the descriptor reported an error or a hang-up
  TimedOut,  // nothing within the time given (or a signal ended the wait)
};

// The one wait for room to write: asleep until `descriptor` may take bytes, reports an
// error or a hang-up, or `atMost` has passed. With no descriptor (-1) it just sleeps
// for `atMost`. Safe to call from a signal handler.
Room waitForRoom(int descriptor, std::chrono::milliseconds atMost) noexcept;

// Puts back the file status flags of a description that writeWithoutBlocking() holds
// in non-blocking mode at this moment, if any. Safe to call from a signal handler.
void undoTemporaryNonBlocking() noexcept;

}  // namespace gax::platform
