#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "door/devices.h"
#include "door/door_session.h"
#include "door/screen_strings.h"
#include "door/wait_party.h"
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
  // While the sysop makes a move, only the local keyboard may make it: the caller's
  // bytes are read and dropped (the carrier and the sysop's keys still count).
  bool callerKeysIgnored = false;
  TypedAhead typedAhead;
  // In a game against a caller on another node: the link, which the move prompts
  // listen to as well, so that the other side leaving ends the game at once.
  WaitParty* gameParty = nullptr;
  // Where the door keeps its own files (score file, log, instructions): the current
  // directory, which every node of the board shares.
  std::filesystem::path homeDirectory{"."};
  // How long recording a game waits for another node's lock on the score file.
  std::chrono::milliseconds scoreLockWait{platform::files::RecordFile::kLockWaitBound};
  // Where the score bulletins are rewritten after every recorded game; empty for none.
  std::filesystem::path bulletinDirectory;
};

}  // namespace gax::door
