#pragma once

#include <filesystem>
#include <string>

#include "door/door_context.h"

namespace gax::frontend {

// Where the league's files are (gaxleague.cfg, the journal, the store, their lock and
// the default key file): the settings file's league.directory, taken from the door
// directory when it is relative; the door directory itself when it is not set.
std::filesystem::path leagueDirectoryIn(const std::filesystem::path& doorDirectory,
                                        const std::string& setting);
std::filesystem::path leagueDirectoryOf(const door::DoorContext& door);

}  // namespace gax::frontend
