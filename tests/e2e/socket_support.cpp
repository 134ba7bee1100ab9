/*
 * Makes both ends of a real TCP connection in one process through a short-lived listener, and lets
 * one thread play the caller without blocking on reads.
 */
#include "e2e/socket_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace gax::e2e {

LoopbackConnection::LoopbackConnection() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  // The port is still 0 at bind, so the kernel picks a free one; getsockname puts it into the
  // address for connect.
  if (bind(listener, generic, sizeof address) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, generic, &length) == 0) {
    caller_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the handshake into the listen backlog, so connect returns before
    // accept4 runs.
    if (caller_ >= 0 && connect(caller_, generic, sizeof address) == 0) {
      board_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  close(listener);
}

LoopbackConnection::~LoopbackConnection() {
  closeCallerEnd();
  if (board_ >= 0) close(board_);
}

std::string LoopbackConnection::readAtCaller() {
  std::string bytes;
  std::array<char, 4096> chunk{};
  while (caller_ >= 0 && !callerSawEnd_) {
    ssize_t count = recv(caller_, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (count > 0) {
      bytes.append(chunk.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // Stays set, so later reads return nothing at once.
      callerSawEnd_ = true;
    } else {
      break;
    }
  }
  return bytes;
}

void LoopbackConnection::sendFromCaller(std::string_view bytes) {
  // Without MSG_NOSIGNAL, a closed board end would raise SIGPIPE.
  if (caller_ >= 0) send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void LoopbackConnection::closeCallerEnd() {
  if (caller_ >= 0) close(caller_);
  // Keeps the destructor from closing a reused descriptor number.
  caller_ = -1;
}

}  // namespace gax::e2e
