#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "door/devices.h"
#include "door/door_modes.h"
#include "door/door_session.h"
#include "door/screen_strings.h"
#include "platform/files/record_file.h"

namespace gax::door {

// The sysop's chat: on or off, and the word that a wrap carries to the next line.
struct ChatState {
  bool chatActive = false;
  std::string carryText;
};

// A key the caller typed while output went out, kept for the next read.
struct TypedAhead {
  std::optional<int> key;
};

// The one context object of a run: the session record, the screen strings and the
// devices. Everything that needs them gets it by reference.
struct DoorContext {
  explicit DoorContext(Devices devicesIn) : devices(devicesIn), strings(buildScreenStrings()) {}

  Devices devices;
  DoorSession session;
  ScreenStrings strings;
  ChatState chat;
  // What the sysop's F1 opens, installed by the program (door/chat.h): the key poll only
  // reports the key, and the wait that reads it runs the chat. Empty: F1 does nothing.
  std::function<void(DoorContext&)> sysopChat;
  DoorModes modes;
  TypedAhead typedAhead;
  // Where the door keeps its own files (score file, log, instructions): the current
  // directory, which every node of the board shares.
  std::filesystem::path homeDirectory{"."};
  // How long recording a game waits for another node's lock on the score file.
  std::chrono::milliseconds scoreLockWait{platform::RecordFile::kLockWaitBound};
  // Where the score bulletins are rewritten after every recorded game; empty for none.
  std::filesystem::path bulletinDirectory;
  // Where the league's files are, from the door directory; empty for the door directory.
  std::filesystem::path leagueDirectory;
  // The title of those bulletins, in code page 437; empty for the scoreboard's own.
  std::string bulletinTitle;
  // Asked before each game the caller starts: false when the caller may not play now
  // (having been told why). Unset: every game may start.
  std::function<bool()> gameAllowed;
};

}  // namespace gax::door
