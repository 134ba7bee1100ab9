#include "frontend/program.h"

#include <filesystem>
#include <system_error>

#include "door/chat.h"
#include "door/screen_strings.h"
#include "door/session_clock.h"
#include "door/text_display.h"
#include "frontend/bulletin_data.h"
#include "frontend/daily_limit.h"
#include "frontend/main_menu.h"
#include "frontend/node_guard.h"
#include "frontend/scoreboard.h"
#include "link/lobby.h"
#include "platform/files/text_files.h"
#include "scores/score_store.h"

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

// The door counts its idle limit in polls of a 10 ms tick.
constexpr std::int64_t kPollsPerSecond = 100;

// The settings that concern the caller once the drop file has said who it is.
void applySettings(door::DoorContext& door, const Settings& settings) {
  door.session.idleLimit = static_cast<std::int32_t>(settings.idleLimitSeconds * kPollsPerSecond);
  // DOOR32.SYS names the board's software, not the board: the sysop's name wins.
  if (!settings.boardName.empty()) {
    door.session.boardName = bulletinTitleFromArgument(settings.boardName);
  }
  installDailyLimit(door, settings.gamesPerDay, settings.dailyLimitMessage);
  door.leagueDirectory = settings.leagueDirectory;
}

}  // namespace

void runProgram(door::DoorContext& door, const CommandLine& commandLine,
                const door::CallerKnown& wireDevices, link::Lobby* lobby,
                const Settings& settings) {
  door::DoorSession& session = door.session;
  applyOptions(commandLine, session);
  session.soundOn = false;
  session.soundLabel = "Off";
  door::startSessionClock(door);
  door::installChat(door);

  door::UserNumberLookup lookup = [&door](std::string_view userName) {
    return scores::findUserNumberByName(scoreFilePath(door), userName);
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
  applySettings(door, settings);
  if (lobby != nullptr) lobby = openLobby(door, *lobby);
  // A node spends most of its life waiting at the menu: the buffers of the start-up
  // (the drop file, the directory scans) are given back before it first waits.
  door.devices.memory.releaseFreed();
  runMainMenu(door, lobby);
}

}  // namespace gax::frontend
