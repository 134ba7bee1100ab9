/*
 * Relays TCP bytes between a loopback caller and a target port, and hangs up on chosen sessions.
 * The constructor opens the listener and starts one thread, which carries each accepted session to
 * its end before it accepts the next. Both loops wait in short polls, so that the destructor's
 * stop flag is seen soon.
 */
#include "e2e/cutting_proxy_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace gax::e2e {

namespace {

constexpr int kPollMilliseconds = 50;
constexpr std::size_t kChunk = 4096;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

CuttingProxy::CuttingProxy(int targetPort, int cutEvery, std::size_t cutAfterBytes)
    : targetPort_(targetPort), cutEvery_(cutEvery), cutAfterBytes_(cutAfterBytes) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; getsockname reads the choice back.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // No thread runs then, and port_ stays -1.
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

CuttingProxy::~CuttingProxy() {
  stop_ = true;
  // The thread polls the listener, so it must end before the descriptor is closed.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void CuttingProxy::run() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
    const int caller = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) continue;
    carry(caller);
    close(caller);
  }
}

void CuttingProxy::carry(int caller) {
  const int session = sessions_++;
  // With cutEvery_ 3, sessions 0, 3 and 6 are cut; 0 or less cuts none and never reaches the
  // division.
  const bool cutting = cutEvery_ > 0 && session % cutEvery_ == 0;
  const int target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(targetPort_);
  if (connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(target);
    return;
  }
  std::size_t carried = 0;
  std::array<char, kChunk> buffer{};
  while (!stop_) {
    std::array<pollfd, 2> ends{{{caller, POLLIN, 0}, {target, POLLIN, 0}}};
    if (poll(ends.data(), ends.size(), kPollMilliseconds) <= 0) continue;
    bool closed = false;
    for (std::size_t side = 0; side < ends.size() && !closed; ++side) {
      // A hang-up or error sets revents too, and the read below then ends the session.
      if (ends[side].revents == 0) continue;
      const ssize_t got = read(ends[side].fd, buffer.data(), buffer.size());
      if (got <= 0) {
        closed = true;
        break;
      }
      const int to = side == 0 ? target : caller;
      closed = write(to, buffer.data(), static_cast<std::size_t>(got)) != got;
      carried += static_cast<std::size_t>(got);
    }
    // Both directions count, and whole chunks pass first: with a limit of 5000, two chunks of 4096
    // are forwarded before the cut.
    if (cutting && carried >= cutAfterBytes_) {
      ++cut_;
      closed = true;
    }
    if (closed) break;
  }
  close(target);
}

}  // namespace gax::e2e
