#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/device.h"

namespace gax::platform {

namespace wait {
class WaitParty;
}  // namespace wait

// What one look at a link for a message found.
enum class LinkReceive {
  Message,    // one whole message
  Nothing,    // nothing has come (yet)
  Gone,       // the other side has closed or died
  Oversized,  // a message longer than kLinkMessageLimit: the link cannot be trusted
};

// The longest message either side may send; anything longer is a broken peer.
inline constexpr std::size_t kLinkMessageLimit = 256;

// One connection to the door on another node of the same machine. Each send is one
// message and each receive gives one whole message or none: the link keeps the
// messages' bounds. Neither ever waits; a wait watches inputDescriptor(), through the
// channel's party of the waits.
class LinkChannel : public Device {
 public:
  // The descriptor to watch for input, or -1 when there is none.
  virtual int inputDescriptor() const = 0;
  // The channel as the waits see it: what they watch, and what they tell it they saw.
  virtual wait::WaitParty& waitParty() = 0;
  // False when the other side is gone or takes nothing (it stopped reading): the link
  // is over then, and nothing is queued for later.
  virtual bool send(std::string_view message) = 0;
  virtual LinkReceive receive(std::string& message) = 0;
  // True when the other side has closed its end and nothing it sent is left to read.
  virtual bool peerGone() = 0;
};

// The place where this node is found by the others: it takes one connection at a time.
class LinkListener : public Device {
 public:
  virtual int inputDescriptor() const = 0;
  virtual wait::WaitParty& waitParty() = 0;
  // A node that has connected and sent its first message within a short bound, with
  // that message in `first`; nothing when none has. Never waits: a node that has
  // connected but not spoken yet is kept until it does (the listener's descriptor is
  // ready then) or its bound is over; one not of this user is dropped at once.
  virtual std::unique_ptr<LinkChannel> accept(std::string& first) = 0;
};

// Opens the link's ends: Unix-domain sockets reachable only by processes of this user
// (every connection's peer credentials are checked on both ends).
class LinkNetwork : public Device {
 public:
  // Nothing when the place cannot be made (with the reason in `whyNot`).
  virtual std::unique_ptr<LinkListener> listen(const std::filesystem::path& place,
                                               std::string* whyNot) = 0;
  // Nothing when nobody of this user listens there.
  virtual std::unique_ptr<LinkChannel> connect(const std::filesystem::path& place) = 0;
  // A number no other game on this machine has, to tell one game's messages from another's.
  virtual std::uint64_t freshGameId() = 0;
};

}  // namespace gax::platform
