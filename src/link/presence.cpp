/*
 * Turns a node's presence into a four-line text entry and back, and formats lists of such entries
 * for `gax --who`. announce() stamps, encodes and publishes this node's entry through entries_;
 * everyone() parses the live entries and sorts those that hold up, and othersAtMenu() filters that
 * result. encodeEntry() and parseEntry() share the key constants and must keep the same line
 * order, because the parser takes the lines strictly one after another.
 */
#include "link/presence.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "door/drop_text.h"
#include "link/link_message.h"
#include "platform/text/screen_text_translator.h"

namespace gax::link {

namespace {

// The width of the name column of `gax --who`, in characters.
constexpr int kWhoNameWidth = 40;
constexpr unsigned char kFirstHighByte = 0x80;

// Each key includes its "=", so takeLine() cuts it off by length and a value may itself contain
// "=".
constexpr std::string_view kNodeKey = "node=";
constexpr std::string_view kNameKey = "name=";
constexpr std::string_view kStateKey = "state=";
constexpr std::string_view kSinceKey = "since=";
constexpr char kLineEnd = '\n';

// Each state as the entry and the JSON list write it, and as `gax --who` shows it (in
// a column nine wide; "waiting" is for the answer to a challenge).
struct StateNames {
  PresenceState state;
  std::string_view word;
  std::string_view shown;
};
// Searched by state and by word, so both must stay unique.
constexpr std::array<StateNames, 5> kStates{{
    {PresenceState::Menu, "menu", "at menu"},
    {PresenceState::Answering, "answering", "answering"},
    {PresenceState::Waiting, "waiting", "waiting"},
    {PresenceState::Game, "game", "in a game"},
    {PresenceState::Reading, "reading", "reading"},
}};

// A new enumerator needs its row in kStates: without one it falls back to the first row, is
// written as "menu", and other nodes read it as a caller to challenge.
const StateNames& namesOf(PresenceState state) {
  for (const StateNames& names : kStates) {
    if (names.state == state) return names;
  }
  return kStates.front();
}

std::string_view stateWord(PresenceState state) {
  return namesOf(state).word;
}

// Unlike namesOf() this has no fallback: an unknown word gives nullopt, so that parseEntry() drops
// the entry instead of taking it for one at the menu.
std::optional<PresenceState> stateFromWord(std::string_view word) {
  for (const StateNames& names : kStates) {
    if (names.word == word) return names.state;
  }
  return std::nullopt;
}

// The value of line `key`, which must be the next line of `text`.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key) {
  const std::size_t end = text.find(kLineEnd);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, end);
  // The line is consumed even when its key proves wrong. With "node=3\nname=Al\n" and the key
  // "node=", the result is "3" and `text` is left as "name=Al\n".
  text.remove_prefix(end + 1);
  if (!line.starts_with(key)) return std::nullopt;
  // A view into the caller's buffer, valid no longer than that buffer.
  return line.substr(key.size());
}

// "2024-05-01T12:00:00Z"
std::string isoTime(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds when{std::chrono::seconds(seconds)};
  // floor rounds to the earlier day, so the time of day stays positive before 1970 too: -1 gives
  // 1969-12-31T23:59:59Z.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{when - day};
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02ld:%02ld:%02ldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

// A name for JSON: control bytes as "?" (as on the screens), quotes and backslashes
// escaped, and a byte above 127 as its code page 437 character in UTF-8.
std::string jsonString(const std::string& raw) {
  const std::string text = door::printableText(raw);
  std::string quoted = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x80) {
      platform::appendCp437AsUtf8(byte, quoted);
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

// The name is cut to its limit but not cleaned here. A line end inside it would add a line and
// make parseEntry() refuse the whole entry, so announce() runs printableText() first.
std::string encodeEntry(const PresenceEntry& entry) {
  std::string text;
  text += std::string(kNodeKey) + std::to_string(entry.node) + kLineEnd;
  text += std::string(kNameKey) + entry.name.substr(0, kLinkNameLimit) + kLineEnd;
  text += std::string(kStateKey) + std::string(stateWord(entry.state)) + kLineEnd;
  text += std::string(kSinceKey) + std::to_string(entry.since) + kLineEnd;
  return text;
}

std::optional<PresenceEntry> parseEntry(std::string_view owner, std::string_view contents) {
  PresenceEntry entry;
  entry.owner = std::string(owner);
  const auto node = takeLine(contents, kNodeKey);
  const auto name = takeLine(contents, kNameKey);
  const auto state = takeLine(contents, kStateKey);
  const auto since = takeLine(contents, kSinceKey);
  // The takes above run on even after one fails; a single missing value refuses the entry, and so
  // does anything left after the fourth line.
  if (!node || !name || !state || !since || !contents.empty()) return std::nullopt;
  const auto nodeNumber = parseDecimal(*node);
  const auto sinceSeconds = parseDecimal(*since);
  if (!nodeNumber || *nodeNumber > kNodeLimit || !sinceSeconds || !isPrintableName(*name)) {
    return std::nullopt;
  }
  const std::optional<PresenceState> doing = stateFromWord(*state);
  if (!doing) return std::nullopt;
  entry.state = *doing;
  // The limit check has to come before this narrowing, which would turn 65537 into 1.
  entry.node = static_cast<std::int16_t>(*nodeNumber);
  entry.name = std::string(*name);
  entry.since = *sinceSeconds;
  return entry;
}

bool Presence::announce(std::int16_t node, const std::string& name, PresenceState state) {
  PresenceEntry entry;
  entry.node = node;
  entry.name = door::printableText(name).substr(0, kLinkNameLimit);
  if (entry.name.empty()) entry.name = "?";
  entry.state = state;
  // Stamped anew at each call, so announcing the same state again restarts its time.
  entry.since = entries_.wallClockSeconds();
  return entries_.publish(encodeEntry(entry));
}

std::vector<PresenceEntry> Presence::everyone() {
  std::vector<PresenceEntry> found;
  for (const platform::LiveEntry& live : entries_.list()) {
    // A malformed entry is skipped, so it does not hide the other nodes.
    if (auto entry = parseEntry(live.owner, live.contents)) found.push_back(std::move(*entry));
  }
  std::sort(found.begin(), found.end(), [](const PresenceEntry& a, const PresenceEntry& b) {
    // Entries may share a node number; the owner then decides, compared as text ("10" before "9"),
    // which keeps the order the same from call to call.
    return a.node != b.node ? a.node < b.node : a.owner < b.owner;
  });
  return found;
}

std::vector<PresenceEntry> Presence::othersAtMenu() {
  std::vector<PresenceEntry> others;
  const std::string own = entries_.ownName();
  for (PresenceEntry& entry : everyone()) {
    // This node is told apart by owner, not by number, so another process announcing the same
    // number is still listed.
    if (entry.owner != own && entry.state == PresenceState::Menu) {
      others.push_back(std::move(entry));
    }
  }
  return others;
}

std::string whoText(const std::vector<PresenceEntry>& entries, bool utf8Console) {
  if (entries.empty()) return "Nobody is in the door.\n";
  // Spaced by hand to match the rows below: 4 for the node, kWhoNameWidth for the name, 9 for the
  // state, with two spaces between.
  std::string text = "Node  Name                                      Doing      Since (UTC)\n";
  for (const PresenceEntry& entry : entries) {
    char line[160];
    // Padded to its column in characters, before its bytes above 127 become UTF-8.
    char padded[kWhoNameWidth + 1];
    const std::string name = door::printableText(entry.name);
    // The buffer size also cuts a longer name at the column's width.
    std::snprintf(padded, sizeof(padded), "%-*s", kWhoNameWidth, name.c_str());
    std::string shown;
    for (char c : std::string(padded)) {
      const auto byte = static_cast<unsigned char>(c);
      // The byte 0x82 (é) fills one column but takes two bytes in UTF-8, so padding after this
      // step would come out one space short.
      if (utf8Console && byte >= kFirstHighByte) {
        platform::appendCp437AsUtf8(byte, shown);
      } else {
        shown += c;
      }
    }
    const std::string doing(namesOf(entry.state).shown);
    std::snprintf(line, sizeof(line), "%4d  ", entry.node);
    text += line + shown;
    std::snprintf(line, sizeof(line), "  %-9s  %s\n", doing.c_str(), isoTime(entry.since).c_str());
    text += line;
  }
  return text;
}

std::string whoJson(const std::vector<PresenceEntry>& entries) {
  std::string text = "[";
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const PresenceEntry& entry = entries[index];
    // The comma goes before each object but the first, so an empty list gives "[]".
    if (index > 0) text += ",";
    text += "{\"node\":" + std::to_string(entry.node) + ",\"name\":" + jsonString(entry.name) +
            ",\"state\":\"" + std::string(stateWord(entry.state)) + "\",\"since\":\"" +
            isoTime(entry.since) + "\"}";
  }
  return text + "]\n";
}

}  // namespace gax::link
