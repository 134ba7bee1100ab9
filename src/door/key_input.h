#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "door/door_context.h"

namespace gax::door {

inline constexpr int kNoKey = -1;
inline constexpr std::uint8_t kCtrlS = 19;
// The warning both sides hear half-way through a wait that nobody ends.
inline constexpr std::string_view kIdleWarning = "\a\a\a";

// Half the idle limit, rounded to a whole number: when the idle warning sounds.
std::int32_t halfIdleLimit(const DoorSession& session);

// One poll, never waiting (except while the sysop's chat runs inside it): the clock,
// the carrier, the caller's line, then the local keyboard and the sysop's keys.
// Gives kNoKey or a byte 0 to 255.
int pollKey(DoorContext& door);

// Polls until a key comes; gives up when the line is offline or after the idle limit,
// runs `onGiveUp` and (if that returns) gives kNoKey. Sleeps between empty polls.
int idleWait(DoorContext& door, const std::function<void()>& onGiveUp);

// After every line: one poll; Ctrl-S holds output until a key.
void pauseCheck(DoorContext& door);
// "<Press Any KEY> " and a wait for any key (giving up silently).
void pressAnyKey(DoorContext& door);
// BS, blank, BS on both sides.
void sendBackspace(DoorContext& door);

}  // namespace gax::door
