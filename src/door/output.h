#pragma once

#include <string_view>

#include "door/door_context.h"

namespace gax::door {

// Everything the caller receives goes through here, and is mirrored on the console.

// The text to the caller's line (remote and online), then to the console.
void sendText(DoorContext& door, std::string_view text);
// The text and CR LF in one send: one carrier check, one write to each side. (The line
// with its pause check after it is door/text_display.h's sendLine.)
void sendTextLine(DoorContext& door, std::string_view text);
// The bytes to the caller's line alone, then a one-second wait that a local key ends;
// nothing at all once the caller has gone.
void sendToCallerThenWaitASecond(DoorContext& door, std::string_view bytes);
// Brings `online` up to date from carrier detect; a lost carrier drops DTR. A line
// that stalled is offline for good, whatever the carrier says. In a local session the
// sysop's terminal is the line: once it has gone, so has the session.
void checkCarrier(DoorContext& door);
void setDtr(DoorContext& door, bool raised);
// In a remote session, FF CR LF and a cursor position to the caller alone after a clear.
void formFeedRemote(DoorContext& door);

// How long the line may take no byte before the caller counts as gone for good.
inline constexpr int kTransmitStallSeconds = 30;

}  // namespace gax::door
