#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace gax::frontend {

// The sysop's league commands, run from the door directory instead of a session:
//   --league-keygen [--next]    make this board's key pair, or its next key
//   --league-key                print the roster lines of the board's keys
//   --league-export=FILE        write packets of every entry the board knows
//     [--for=TAG]               ... or of what the peer TAG lacks, by its last summary
//   --league-import FILE...     merge packets into the board's store
//   --league-table              show the league table
//   --league-checkpoint         sign a checkpoint of this board's own games
struct LeagueCommand {
  enum class Kind { Keygen, Key, Export, Import, Table, Checkpoint };
  Kind kind = Kind::Table;
  std::filesystem::path exportFile;
  std::string forPeer;
  bool nextKey = false;
  std::vector<std::filesystem::path> importFiles;
  std::string error;  // a command line that asks for a league command wrongly
};

// Exit status of --league-import: a file that is not a packet, or a store that cannot be
// written, is 1; a packet read with entries rejected (or signed twice) is 2.
inline constexpr int kSomeEntriesRejected = 2;

struct CommandOutput {
  std::function<void(const std::string&)> out;    // standard output, lines ended
  std::function<void(const std::string&)> error;  // standard error, lines ended
};
// Runs the command in `doorDirectory` (bbs.log there gets what the sysop must see
// later), on the league's files in `leagueDirectory` (empty: the door directory); the
// program's exit status.
int runLeagueCommand(const LeagueCommand& command, const std::filesystem::path& doorDirectory,
                     platform::Clock& clock, const CommandOutput& output,
                     const std::filesystem::path& leagueDirectory = {});

}  // namespace gax::frontend
