#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The league configuration a coordinator hands out (gaxleague.cfg in the door
// directory), one setting a line:
//
//   # comment
//   league NAME              the league's name
//   board-tag TAG            this board's tag
//   secret-key PATH          this board's key file (default gaxleague.key)
//   board TAG PUBLICKEY      a member of the roster: its tag and its public key (hex)
namespace gax::league {

inline constexpr std::string_view kConfigFileName = "gaxleague.cfg";
inline constexpr std::string_view kDefaultKeyFileName = "gaxleague.key";
inline constexpr std::size_t kLargestConfigFile = 256 * 1024;
inline constexpr std::size_t kMostRosterBoards = 1000;
inline constexpr std::size_t kLongestKeyPath = 255;

struct LeagueConfig {
  std::string league;
  std::string boardTag;
  std::filesystem::path keyFile;              // as written; relative to the door directory
  std::map<std::string, std::string> roster;  // tag -> 32-byte public key
};

struct ParsedConfig {
  std::optional<LeagueConfig> config;
  std::string error;     // when there is no config
  std::size_t line = 0;  // the line the error is on; 0 for the file as a whole
};

ParsedConfig parseLeagueConfig(std::string_view text);

// gaxleague.cfg of the door directory. Nothing, without an error, when there is no
// such file: the board keeps no league then.
struct LoadedConfig {
  std::optional<LeagueConfig> config;
  std::string error;  // names the file
  bool present = false;
};
LoadedConfig loadLeagueConfig(const std::filesystem::path& doorDirectory);

}  // namespace gax::league
