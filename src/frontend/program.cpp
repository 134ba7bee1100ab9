#include "frontend/program.h"

#include <filesystem>
#include <system_error>

#include "door/screen_strings.h"
#include "door/session_clock.h"
#include "door/upper_case.h"
#include "frontend/main_menu.h"
#include "frontend/score_file.h"

namespace gax::frontend {

namespace {

constexpr std::string_view kWwivOption = "-WWIV";
constexpr std::string_view kVbbsOption = "-VBBS";
constexpr std::string_view kQbbsOption = "-QBBS";
constexpr std::string_view kCtsOption = "-CTS";
constexpr std::string_view kStdioOption = "-STDIO";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string upperCasedTail(std::string_view tail) {
  return door::upperCaseText(tail);
}

void setOptionFlags(door::DoorSession& session, std::string_view upperTail) {
  session.vbbsOption = contains(upperTail, kVbbsOption);
  session.wwivOption = contains(upperTail, kWwivOption);
  session.qbbsOption = contains(upperTail, kQbbsOption);
  session.ctsFlow = contains(upperTail, kCtsOption);
  session.stdioOption = contains(upperTail, kStdioOption);
}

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

void runProgram(door::DoorContext& door, const door::CallerKnown& wireDevices) {
  door::DoorSession& session = door.session;
  setOptionFlags(session, upperCasedTail(door.devices.process.commandTail()));
  session.soundOn = false;
  session.soundLabel = "Off";
  door::startSessionClock(door);

  door::UserNumberLookup lookup = [&door](std::string_view userName) {
    return findUserNumberByName(scoreFilePath(door), userName);
  };
  door::loadDropFile(door, dropFileLocationFrom(door.devices.process.arguments()), lookup,
                     wireDevices);

  // The console channel is the console device itself, open from the start.
  session.idleLimit = door::kIdleLimit;
  door.strings = door::buildScreenStrings();
  runMainMenu(door);
}

}  // namespace gax::frontend
