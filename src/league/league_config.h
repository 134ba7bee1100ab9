#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The league configuration a coordinator hands out (gaxleague.cfg in the door
// directory), one setting a line:
//
//   # comment
//   league NAME              the league's name
//   board-tag TAG            this board's tag
//   secret-key PATH          this board's key file (default gaxleague.key)
//   board TAG PUBLICKEY [from SEQUENCE]
//                            a member of the roster: its tag and a public key (hex) that
//                            signs the board's games from SEQUENCE on (1 when not given)
//                            up to the next key's first sequence
//
// A tag may stand on several roster lines, one a key, so that a board's key can be
// replaced without losing what the old one signed. A line may begin with a byte-order
// mark, end in CR LF, and separate its words with blanks and tabs.
namespace gax::league {

inline constexpr std::string_view kConfigFileName = "gaxleague.cfg";
inline constexpr std::string_view kDefaultKeyFileName = "gaxleague.key";
inline constexpr std::size_t kLargestConfigFile = 256 * 1024;
inline constexpr std::size_t kMostRosterBoards = 1000;
inline constexpr std::size_t kLongestKeyPath = 255;
// The keys one board may have had: enough for a key a year for a long life.
inline constexpr std::size_t kMostKeysPerBoard = 64;

// One key of a board on the roster and the first of the sequence numbers it signs.
struct RosterKey {
  std::uint64_t from = 1;
  std::string publicKey;  // 32 bytes
  friend bool operator==(const RosterKey&, const RosterKey&) = default;
};
// A board's keys, in the order of their first sequences.
using BoardKeys = std::vector<RosterKey>;
using Roster = std::map<std::string, BoardKeys>;

struct LeagueConfig {
  std::string league;
  std::string boardTag;
  std::filesystem::path keyFile;  // as written; relative to the door directory
  Roster roster;
};

// The key that signs `sequence` of `board` under the roster, or nothing when the board
// is not on it.
const RosterKey* keyFor(const Roster& roster, std::string_view board, std::uint64_t sequence);
// The key a board signs new games with: its roster key of the highest first sequence.
const RosterKey* latestKeyOf(const Roster& roster, std::string_view board);
// The roster line of one key, as a coordinator writes it: "board TAG HEX [from N]".
std::string rosterLine(std::string_view board, const RosterKey& key);
// A canonical text of the whole roster: equal rosters give equal texts.
std::string rosterText(const Roster& roster);

// One roster line's words after "board", read on their own (for the fuzzer and the
// config reader alike); the error, or the tag and key.
struct ParsedRosterLine {
  std::string board;
  RosterKey key;
  std::string error;
};
ParsedRosterLine parseRosterLine(const std::vector<std::string_view>& fields);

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
