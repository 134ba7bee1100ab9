#pragma once

#include <string>

#include "door/devices.h"
#include "door/door_session.h"
#include "door/screen_strings.h"

namespace gax::door {

// The sysop's chat: on or off, and the word that a wrap carries to the next line.
struct ChatState {
  bool chatActive = false;
  std::string carryText;
};

// The one context object of a run: the session record, the screen strings and the
// devices. Everything that needs them gets it by reference.
struct DoorContext {
  explicit DoorContext(Devices devicesIn) : devices(devicesIn), strings(buildScreenStrings()) {}

  Devices devices;
  DoorSession session;
  ScreenStrings strings;
  ChatState chat;
};

}  // namespace gax::door
