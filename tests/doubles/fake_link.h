#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/link_socket.h"
#include "platform/wait/input_party.h"
#include "platform/live_entries.h"

namespace gax::testing {

// One end of a link whose other end is the test: what this node sends is kept (and
// handed to `onSend`, where the test can answer), and what the test queues is received.
class FakeLinkChannel final : public platform::LinkChannel, public platform::wait::InputParty {
 public:
  int inputDescriptor() const override { return -1; }
  platform::wait::WaitParty& waitParty() override { return *this; }
  bool send(std::string_view message) override {
    if (gone_) return false;
    sent_.emplace_back(message);
    if (onSend_) onSend_(sent_.back());
    return true;
  }
  platform::LinkReceive receive(std::string& message) override {
    if (!incoming_.empty()) {
      message = incoming_.front();
      incoming_.pop_front();
      return message.size() > platform::kLinkMessageLimit ? platform::LinkReceive::Oversized
                                                          : platform::LinkReceive::Message;
    }
    return gone_ ? platform::LinkReceive::Gone : platform::LinkReceive::Nothing;
  }
  bool peerGone() override { return gone_ && incoming_.empty(); }

  void queue(std::string message) { incoming_.push_back(std::move(message)); }
  // The other node hangs up (or dies): what it sent before is still read first.
  void hangUp() { gone_ = true; }
  void onSend(std::function<void(const std::string&)> action) { onSend_ = std::move(action); }
  const std::vector<std::string>& sent() const { return sent_; }

 private:
  std::deque<std::string> incoming_;
  std::vector<std::string> sent_;
  bool gone_ = false;
  std::function<void(const std::string&)> onSend_;
};

class FakeLinkListener final : public platform::LinkListener, public platform::wait::InputParty {
 public:
  int inputDescriptor() const override { return descriptor_; }
  platform::wait::WaitParty& waitParty() override { return *this; }
  // What the waits would watch, for a test of when they watch it.
  void setDescriptor(int descriptor) { descriptor_ = descriptor; }
  std::unique_ptr<platform::LinkChannel> accept(std::string& first) override {
    if (pending_.empty()) return nullptr;
    auto next = std::move(pending_.front());
    pending_.pop_front();
    first = next.first;
    return std::move(next.second);
  }
  // Another node connects and sends `first`; the channel stays the test's to drive.
  FakeLinkChannel& connectWith(std::string first) {
    auto channel = std::make_unique<FakeLinkChannel>();
    FakeLinkChannel& kept = *channel;
    pending_.emplace_back(std::move(first), std::move(channel));
    return kept;
  }

 private:
  std::deque<std::pair<std::string, std::unique_ptr<platform::LinkChannel>>> pending_;
  int descriptor_ = -1;
};

// The nodes reachable by path: the test says which places answer a connect.
class FakeLinkNetwork final : public platform::LinkNetwork {
 public:
  std::unique_ptr<platform::LinkListener> listen(const std::filesystem::path&,
                                                 std::string*) override {
    auto listener = std::make_unique<FakeLinkListener>();
    listener_ = listener.get();
    return listener;
  }
  std::unique_ptr<platform::LinkChannel> connect(const std::filesystem::path& place) override {
    connected_.push_back(place);
    auto found = answering_.find(place);
    if (found == answering_.end()) return nullptr;
    auto channel = std::move(found->second);
    answering_.erase(found);
    return channel;
  }
  std::uint64_t freshGameId() override { return kGameId; }

  // A node that answers at `place`; its channel stays the test's to drive.
  FakeLinkChannel& answerAt(const std::filesystem::path& place) {
    auto channel = std::make_unique<FakeLinkChannel>();
    FakeLinkChannel& kept = *channel;
    answering_[place] = std::move(channel);
    return kept;
  }
  FakeLinkListener* listener() const { return listener_; }
  const std::vector<std::filesystem::path>& connected() const { return connected_; }

  static constexpr std::uint64_t kGameId = 0x00000000000000abULL;

 private:
  std::map<std::filesystem::path, std::unique_ptr<FakeLinkChannel>> answering_;
  std::vector<std::filesystem::path> connected_;
  FakeLinkListener* listener_ = nullptr;
};

// Entries in memory: this process's and those the test adds for others.
class FakeLiveEntries final : public platform::LiveEntries {
 public:
  bool publish(std::string_view contents) override {
    entries_[kOwnName] = std::string(contents);
    ++publications_;
    return true;
  }
  void withdraw() override { entries_.erase(kOwnName); }
  std::vector<platform::LiveEntry> list() override {
    std::vector<platform::LiveEntry> listed;
    for (const auto& [owner, contents] : entries_) listed.push_back({owner, contents});
    return listed;
  }
  std::string ownName() const override { return kOwnName; }
  std::int64_t wallClockSeconds() const override { return kNow; }

  void add(const std::string& owner, std::string contents) {
    entries_[owner] = std::move(contents);
  }
  bool has(const std::string& owner) const { return entries_.contains(owner); }
  const std::string& contentsOf(const std::string& owner) { return entries_[owner]; }
  int publications() const { return publications_; }

  static constexpr const char* kOwnName = "100";
  static constexpr std::int64_t kNow = 1700000000;

 private:
  std::map<std::string, std::string> entries_;
  int publications_ = 0;
};

}  // namespace gax::testing
