/*
 * Works on path text alone: "league" under /bbs/door gives /bbs/door/league, an absolute setting
 * stands as it is, and nothing here checks that the directory exists.
 */
#include "frontend/league_place.h"

namespace gax::frontend {

std::filesystem::path leagueDirectoryIn(const std::filesystem::path& doorDirectory,
                                        const std::string& setting) {
  if (setting.empty()) return doorDirectory;
  const std::filesystem::path place(setting);
  return place.is_absolute() ? place : doorDirectory / place;
}

std::filesystem::path leagueDirectoryOf(const door::DoorContext& door) {
  return leagueDirectoryIn(door.homeDirectory, door.leagueDirectory.string());
}

}  // namespace gax::frontend
