#include "frontend/program.h"

#include <filesystem>
#include <system_error>

#include "door/screen_strings.h"
#include "door/session_clock.h"
#include "door/text_display.h"
#include "frontend/main_menu.h"
#include "frontend/node_guard.h"
#include "frontend/score_file.h"
#include "link/lobby.h"
#include "platform/files/text_files.h"

namespace gax::frontend {

door::DropFileLocation dropFileLocationFrom(const std::vector<std::string>& arguments) {
  door::DropFileLocation location;
  bool directoryFound = false;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.front() == '-') continue;
    std::error_code error;
    std::filesystem::path path(argument);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (platform::files::whyNotExaminable(path)) {
      if (!location.unreachableArgument) location.unreachableArgument = path;
    } else if (!std::filesystem::exists(status)) {
      // Reading the current directory's drop file instead would play another node's caller.
      if (!location.missingArgument) location.missingArgument = path;
    } else if (std::filesystem::is_directory(status)) {
      if (!directoryFound) location.directory = path;
      directoryFound = true;
    } else if (!location.explicitFile) {
      location.explicitFile = path;
    }
  }
  return location;
}

namespace {

// The lobby once the caller is known, or nullptr (with the reason in the log) when the
// link directory cannot be used: the door then runs as without -LINK.
link::Lobby* openLobby(door::DoorContext& door, link::Lobby& lobby) {
  lobby.introduce(door.session.nodeNumber, door.session.userName);
  std::string whyNot;
  if (!lobby.open(&whyNot)) {
    door::logLine(door, "Games between nodes are off: " + whyNot);
    return nullptr;
  }
  return &lobby;
}

}  // namespace

void runProgram(door::DoorContext& door, const CommandLine& commandLine,
                const door::CallerKnown& wireDevices, link::Lobby* lobby) {
  door::DoorSession& session = door.session;
  applyOptions(commandLine, session);
  session.soundOn = false;
  session.soundLabel = "Off";
  door::startSessionClock(door);

  door::UserNumberLookup lookup = [&door](std::string_view userName) {
    return findUserNumberByName(scoreFilePath(door), userName);
  };
  // The node is this run's from the moment the drop file names it until the program
  // ends: claimed before anything is shown or the caller's line is opened.
  std::optional<platform::files::NodeLock> nodeLock;
  door::CallerKnown claimNodeThenWire = [&](const door::DoorSession& known) {
    nodeLock = claimNodeOrStop(door);
    wireDevices(known);
  };
  door::loadDropFile(door, dropFileLocationFrom(commandLine.places), lookup, claimNodeThenWire);

  // The console channel is the console device itself, open from the start.
  session.idleLimit = door::kIdleLimit;
  if (lobby != nullptr) lobby = openLobby(door, *lobby);
  runMainMenu(door, lobby);
}

}  // namespace gax::frontend
