#pragma once

#include <string>

#include "door/door_context.h"

namespace gax::door {

inline constexpr std::size_t kChatLineLength = 78;

// The sysop's chat, run by the wait that read F1: line after line until F1 again or the
// line goes offline.
void runChat(DoorContext& door);
// Makes F1 in any wait for a key open the chat.
void installChat(DoorContext& door);
// Reads one line in word-wrap mode ("W").
void lineEditor(DoorContext& door, std::string& line, std::string_view mode);

}  // namespace gax::door
