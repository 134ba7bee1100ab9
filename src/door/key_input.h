#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "door/door_context.h"
#include "door/wait_news.h"

namespace gax::door {

inline constexpr int kNoKey = -1;
// The sysop's F1, as the poll reports it: no byte, but an event for the wait that reads
// it (which opens the chat, or in the chat ends it).
inline constexpr int kSysopChatKey = 0x100;
inline constexpr std::uint8_t kCtrlS = 19;
// The warning both sides hear half-way through a wait that nobody ends.
inline constexpr std::string_view kIdleWarning = "\a\a\a";
inline constexpr std::int32_t kNoWarning = 0;

// Half the idle limit, rounded to a whole number: when the idle warning sounds.
std::int32_t halfIdleLimit(const DoorSession& session);

// One poll, never waiting: the clock, the carrier, a key kept from before, the caller's
// line, then the local keyboard and the sysop's keys. Gives kNoKey, a byte 0 to 255, or
// kSysopChatKey.
int pollKey(DoorContext& door);

// What a wait for a key puts up with. Polls are counted in 10 ms ticks, also those
// slept through while nothing came.
struct WaitPolicy {
  std::int32_t limit = 0;            // polls that may find nothing; the next one gives up
  std::int32_t warnAt = kNoWarning;  // the poll at which kIdleWarning sounds
  bool timedWhenLocal = true;        // false: the sysop at the keyboard may wait for ever
  WaitNews* news = nullptr;          // also ends the wait when it has news
};
enum class WaitEnd { Key, Offline, TimedOut, PartyNews };
struct WaitResult {
  WaitEnd end = WaitEnd::Key;
  int key = kNoKey;
};
// The one wait for a key: polls, and between two empty polls sleeps until a key on
// either side, the line hanging up, or the next thing that is due (the limit, the
// warning, the minute at which the caller's time runs out). The sysop's F1 runs the chat
// inside the wait (or, in the chat's own wait, is the key that ends it); the news is not
// watched while the chat runs, and what came meanwhile ends the wait once it is over.
WaitResult waitForKey(DoorContext& door, const WaitPolicy& policy);

// The idle wait: until a key comes; gives up when the line is offline or after the
// idle limit, runs `onGiveUp` and (if that returns) gives kNoKey.
int idleWait(DoorContext& door, const std::function<void()>& onGiveUp);

// After every line: one poll; Ctrl-S holds output until a key, F1 runs the sysop's chat,
// and any other key is kept for the next read.
void pauseCheck(DoorContext& door);
// The same for a listing (a text file, the scoreboard): a key other than Ctrl-S is
// dropped, so that an early key does not answer the prompt that follows the listing.
void pauseCheckDroppingKeys(DoorContext& door);
// Drops every key waiting on either side, kept or not read yet: they were typed before
// the prompt that follows was there to answer. The sysop's function keys still act.
void dropKeysTypedAhead(DoorContext& door);
// "<Press Any KEY> " and a wait for a key pressed after it (giving up silently).
void pressAnyKey(DoorContext& door);
// BS, blank, BS on both sides.
void sendBackspace(DoorContext& door);

}  // namespace gax::door
