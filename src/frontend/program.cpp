#include "frontend/program.h"

#include <filesystem>
#include <system_error>

#include "door/screen_strings.h"
#include "door/session_clock.h"
#include "frontend/main_menu.h"
#include "frontend/score_file.h"

namespace gax::frontend {

door::DropFileLocation dropFileLocationFrom(const std::vector<std::string>& arguments) {
  door::DropFileLocation location;
  bool directoryFound = false;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.front() == '-') continue;
    std::error_code error;
    std::filesystem::path path(argument);
    if (!directoryFound && std::filesystem::is_directory(path, error)) {
      location.directory = path;
      directoryFound = true;
    } else if (!location.explicitFile && std::filesystem::is_regular_file(path, error)) {
      location.explicitFile = path;
    }
  }
  return location;
}

void runProgram(door::DoorContext& door, const CommandLine& commandLine,
                const door::CallerKnown& wireDevices) {
  door::DoorSession& session = door.session;
  applyOptions(commandLine, session);
  session.soundOn = false;
  session.soundLabel = "Off";
  session.startMinute = door::minutesSinceMidnight(door);

  door::UserNumberLookup lookup = [&door](std::string_view userName) {
    return findUserNumberByName(scoreFilePath(door), userName);
  };
  door::loadDropFile(door, dropFileLocationFrom(commandLine.places), lookup,
                     wireDevices);

  // The console channel is the console device itself, open from the start.
  session.idleLimit = door::kIdleLimit;
  runMainMenu(door);
}

}  // namespace gax::frontend
