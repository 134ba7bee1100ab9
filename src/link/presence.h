#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/live_entries.h"

namespace gax::link {

// What a node's caller does. Only a caller at the menu is offered to the others.
enum class PresenceState { Menu, Answering, Waiting, Game, Reading };

// One node in the door, as its entry in the link directory tells it.
struct PresenceEntry {
  std::string owner;  // the entry's name (the node's process id): where its socket is
  std::int16_t node = 0;
  std::string name;
  PresenceState state = PresenceState::Menu;
  std::int64_t since = 0;  // seconds since the epoch
};

std::string encodeEntry(const PresenceEntry& entry);
// An entry is another process's writing: anything out of its exact form is left out.
std::optional<PresenceEntry> parseEntry(std::string_view owner, std::string_view contents);

// Who is in the door: this node's entry and everyone else's.
class Presence {
 public:
  explicit Presence(platform::LiveEntries& entries) : entries_(entries) {}

  // This node's entry, with "since" now; false when it could not be written.
  bool announce(std::int16_t node, const std::string& name, PresenceState state);
  void withdraw() { entries_.withdraw(); }
  // Every live node, this one's included, in the order of their node numbers.
  std::vector<PresenceEntry> everyone();
  // The other nodes whose caller is at the menu: the ones a caller can challenge.
  std::vector<PresenceEntry> othersAtMenu();
  std::string ownName() const { return entries_.ownName(); }

 private:
  platform::LiveEntries& entries_;
};

// `gax --who`: one line a node, or a line that says nobody is there. Names are kept in
// code page 437; with `utf8Console` they are written in UTF-8 for a terminal that
// shows UTF-8, as the console device does.
std::string whoText(const std::vector<PresenceEntry>& entries, bool utf8Console = false);
// `gax --who=json`: an array of objects (node, name, state, since in ISO 8601 UTC).
std::string whoJson(const std::vector<PresenceEntry>& entries);

}  // namespace gax::link
