#include "platform/nodes/posix_link_socket.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/posix/removal_at_end.h"
#include "platform/wait/input_party.h"

namespace gax::platform::nodes {

namespace {

constexpr int kBacklog = 8;
constexpr mode_t kSocketMode = 0600;
constexpr short kHungUp = POLLHUP | POLLRDHUP | POLLERR;

// Only a process of this user may be at the other end.
bool peerIsThisUser(int descriptor) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

bool addressOf(const std::filesystem::path& place, sockaddr_un& address) {
  const std::string& text = place.native();
  address = {};
  address.sun_family = AF_UNIX;
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

int newSocket() {
  return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// The channel looks at its socket only when something may have come: after a look that
// found nothing, and after a wait that watched the socket to its end and saw nothing,
// the next looks cost no system call until a wait says otherwise (it saw input, or
// could not tell). So a wait that wakes for a key looks at the link once at most.
class PosixLinkChannel final : public LinkChannel, public wait::InputParty {
 public:
  explicit PosixLinkChannel(int descriptor) : descriptor_(descriptor) {}
  ~PosixLinkChannel() override { close(descriptor_); }
  PosixLinkChannel(const PosixLinkChannel&) = delete;
  PosixLinkChannel& operator=(const PosixLinkChannel&) = delete;

  int inputDescriptor() const override { return descriptor_; }
  wait::WaitParty& waitParty() override { return *this; }

  bool send(std::string_view message) override {
    for (;;) {
      const ssize_t sent =
          ::send(descriptor_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent >= 0) return static_cast<std::size_t>(sent) == message.size();
      if (errno != EINTR) return false;  // EAGAIN: the peer has stopped reading
    }
  }

  void told(wait::Outcome outcome) override { lookDue_ = outcome != wait::Outcome::Quiet; }

  bool peerGone() override {
    pollfd entry{descriptor_, POLLIN | POLLRDHUP, 0};
    if (poll(&entry, 1, 0) <= 0) return false;
    return (entry.revents & kHungUp) != 0 && (entry.revents & POLLIN) == 0;
  }

  LinkReceive receive(std::string& message) override {
    if (!lookDue_) return LinkReceive::Nothing;
    const LinkReceive got = receiveNow(message);
    if (got == LinkReceive::Nothing) lookDue_ = false;
    return got;
  }

  // A look at the socket whatever the waits said: for a connection not yet handed out,
  // which no wait watches on its own.
  LinkReceive receiveNow(std::string& message) {
    std::array<char, kLinkMessageLimit + 1> buffer{};
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    for (;;) {
      const ssize_t got = recvmsg(descriptor_, &header, MSG_DONTWAIT);
      if (got > 0) {
        if ((header.msg_flags & MSG_TRUNC) != 0 ||
            static_cast<std::size_t>(got) > kLinkMessageLimit) {
          return LinkReceive::Oversized;
        }
        message.assign(buffer.data(), static_cast<std::size_t>(got));
        return LinkReceive::Message;
      }
      if (got == 0) return LinkReceive::Gone;  // no side ever sends an empty message
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return LinkReceive::Nothing;
      return LinkReceive::Gone;
    }
  }

 private:
  int descriptor_;
  bool lookDue_ = true;
};

// Connections that have not sent their first message yet: kept, watched, until they
// do or their bound is over, so that no look at the listener ever waits for one.
constexpr std::size_t kMostPending = 8;

class PosixLinkListener final : public LinkListener, public wait::InputParty {
 public:
  PosixLinkListener(int descriptor, int watch, std::filesystem::path place)
      : descriptor_(descriptor),
        watch_(watch),
        place_(std::move(place)),
        removalAtEnd_(posix::registerRemovalAtEnd(place_)) {}
  ~PosixLinkListener() override {
    posix::clearRemovalAtEnd(removalAtEnd_);
    pending_.clear();
    close(watch_);
    close(descriptor_);
    unlink(place_.c_str());
  }
  PosixLinkListener(const PosixLinkListener&) = delete;
  PosixLinkListener& operator=(const PosixLinkListener&) = delete;

  // Ready when a node connects and when a connected one sends or goes.
  int inputDescriptor() const override { return watch_; }
  wait::WaitParty& waitParty() override { return *this; }

  // A connection that keeps silent is looked at again when its bound is over, so that
  // it is dropped then, even if nothing else comes to wake the wait.
  wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override {
    wait::Need need = InputParty::prepareForWait(purpose, now);
    if (purpose != wait::Purpose::Input || pending_.empty()) return need;
    auto oldest = pending_.front().since;
    for (const Pending& waiting : pending_) oldest = std::min(oldest, waiting.since);
    need.lookAgainBy = oldest + PosixLinkNetwork::kFirstMessageBound;
    return need;
  }

  std::unique_ptr<LinkChannel> accept(std::string& first) override {
    takeNewConnections();
    return firstToSpeak(first);
  }

 private:
  struct Pending {
    std::unique_ptr<PosixLinkChannel> channel;
    std::chrono::steady_clock::time_point since;
  };

  // At most kMostPending in one look, so that a flood of them cannot hold the node;
  // the oldest waiting one makes room for a newer one.
  void takeNewConnections() {
    for (std::size_t taken = 0; taken < kMostPending; ++taken) {
      const int accepted = accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (accepted < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN: nobody is waiting
      }
      auto channel = std::make_unique<PosixLinkChannel>(accepted);
      if (!peerIsThisUser(accepted)) continue;  // dropped: closed on the way out
      epoll_event watched{};
      watched.events = EPOLLIN | EPOLLRDHUP;
      watched.data.fd = accepted;
      if (epoll_ctl(watch_, EPOLL_CTL_ADD, accepted, &watched) != 0) continue;
      if (pending_.size() == kMostPending) drop(0);
      pending_.push_back({std::move(channel), std::chrono::steady_clock::now()});
    }
  }

  // The first waiting connection whose first message has come; those that went, sent
  // too much or kept silent past their bound are dropped on the way.
  std::unique_ptr<LinkChannel> firstToSpeak(std::string& first) {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < pending_.size();) {
      Pending& waiting = pending_[index];
      const LinkReceive got = waiting.channel->receiveNow(first);
      if (got == LinkReceive::Message) {
        // Out of the listener's watch before it is handed over: its bytes are the link's
        // from now on, and must not wake the waits that watch the listener.
        epoll_ctl(watch_, EPOLL_CTL_DEL, waiting.channel->inputDescriptor(), nullptr);
        std::unique_ptr<LinkChannel> speaker = std::move(waiting.channel);
        drop(index);
        return speaker;
      }
      if (got == LinkReceive::Nothing &&
          now - waiting.since < PosixLinkNetwork::kFirstMessageBound) {
        ++index;
        continue;
      }
      drop(index);
    }
    return nullptr;
  }

  void drop(std::size_t index) {
    if (pending_[index].channel != nullptr) {
      epoll_ctl(watch_, EPOLL_CTL_DEL, pending_[index].channel->inputDescriptor(), nullptr);
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  int descriptor_;
  int watch_;  // the listening socket and the pending connections
  std::filesystem::path place_;
  int removalAtEnd_;  // the socket, for the signals that end the program
  std::vector<Pending> pending_;
};

std::string reasonText(const char* what, int error) {
  return std::string(what) + ": " + std::system_category().message(error);
}

}  // namespace

std::unique_ptr<LinkListener> PosixLinkNetwork::listen(const std::filesystem::path& place,
                                                       std::string* whyNot) {
  sockaddr_un address{};
  if (!addressOf(place, address)) {
    if (whyNot != nullptr) *whyNot = "the path " + place.string() + " is too long for a socket";
    return nullptr;
  }
  const int descriptor = newSocket();
  if (descriptor < 0) {
    if (whyNot != nullptr) *whyNot = reasonText("socket", errno);
    return nullptr;
  }
  // A socket left by a node of this process id that died is taken over.
  unlink(place.c_str());
  const mode_t before = umask(static_cast<mode_t>(~kSocketMode & 0777));
  const bool bound =
      bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  const int bindError = errno;
  umask(before);
  if (!bound || ::listen(descriptor, kBacklog) != 0) {
    if (whyNot != nullptr) *whyNot = reasonText("bind", bound ? errno : bindError);
    close(descriptor);
    return nullptr;
  }
  const int watch = epoll_create1(EPOLL_CLOEXEC);
  epoll_event watched{};
  watched.events = EPOLLIN;
  watched.data.fd = descriptor;
  if (watch < 0 || epoll_ctl(watch, EPOLL_CTL_ADD, descriptor, &watched) != 0) {
    if (whyNot != nullptr) *whyNot = reasonText("epoll", errno);
    if (watch >= 0) close(watch);
    close(descriptor);
    unlink(place.c_str());
    return nullptr;
  }
  return std::make_unique<PosixLinkListener>(descriptor, watch, place);
}

std::unique_ptr<LinkChannel> PosixLinkNetwork::connect(const std::filesystem::path& place) {
  sockaddr_un address{};
  if (!addressOf(place, address)) return nullptr;
  const int descriptor = newSocket();
  if (descriptor < 0) return nullptr;
  auto channel = std::make_unique<PosixLinkChannel>(descriptor);
  // A local socket connects at once or not at all (EAGAIN: its backlog is full).
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return nullptr;
  }
  if (!peerIsThisUser(descriptor)) return nullptr;
  return channel;
}

std::uint64_t PosixLinkNetwork::freshGameId() {
  std::uint64_t id = 0;
  while (getrandom(&id, sizeof(id), 0) != static_cast<ssize_t>(sizeof(id))) {
    if (errno != EINTR) break;
  }
  return id;
}

}  // namespace gax::platform::nodes
