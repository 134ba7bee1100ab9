#pragma once

#include <string>
#include <vector>

#include "door/door_context.h"
#include "door/drop_file.h"
#include "frontend/command_line.h"
#include "frontend/settings.h"

namespace gax::link {
class Lobby;
}

namespace gax::frontend {

// An argument not beginning with "-" that names a directory is where the drop file is;
// one that names a file is the drop file itself.
door::DropFileLocation dropFileLocationFrom(const std::vector<std::string>& arguments);

// Start-up with the options of `commandLine`, then the main menu until the program
// ends. `wireDevices` is called once the drop file has told who the caller is and how
// the call comes in. `lobby` (with -LINK) is this node's place among the others.
// `settings` are the sysop's from gax.toml: the idle limit, the games a day, and a
// board name that takes the place of the drop file's.
[[noreturn]] void runProgram(door::DoorContext& door, const CommandLine& commandLine,
                             const door::CallerKnown& wireDevices, link::Lobby* lobby = nullptr,
                             const Settings& settings = Settings{});

}  // namespace gax::frontend
