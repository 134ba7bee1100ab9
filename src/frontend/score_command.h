#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/league_command.h"
#include "platform/clock.h"

namespace gax::frontend {

// The sysop's score maintenance, run from the door directory while nodes may play:
//   --scores=list [--json]             every caller's record (--scores=json the same)
//   --scores=rename OLD NEW            the caller named OLD is named NEW from now on
//   --scores=rename --user=N NEW       the same for the caller with user number N
//   --scores=remove NAME | --user=N    the caller's record is removed
//   --scores=season [NAME]             gaxscore.dat becomes gaxscore-NAME.dat (NAME is
//                                      the year and month by default) and the next game
//                                      recorded starts a new one
struct ScoreCommand {
  enum class Kind { List, Rename, Remove, Season };
  Kind kind = Kind::List;
  bool json = false;
  std::optional<std::int32_t> userNumber;
  std::vector<std::string> names;  // as given, in the order given
  std::string error;               // a command line that asks for a score command wrongly
};

// What the command line's options give, as it reads them: --scores=VERB (list, json,
// rename, remove, season), --user=N, --json. `verbSeen` is whether a verb came before.
void takeScoreVerb(ScoreCommand& command, const std::string& argument, std::string_view verb,
                   bool verbSeen);
void takeScoreUser(ScoreCommand& command, std::string_view number);
// Once the whole command line is read, with its other arguments as the names: the error
// of a command whose names or options do not fit its verb.
void finishScoreCommand(ScoreCommand& command, std::vector<std::string> names);

// Runs the command on the score file in `doorDirectory`; with a `bulletinDirectory`, a
// season keeps the bulletins there under its name and writes them again for the new,
// empty table, with the league's table from `leagueDirectory` (empty: the door
// directory). The program's exit status: 1 for a command line that is wrong, a caller
// who is not there, or a file that cannot be read or written.
int runScoreCommand(const ScoreCommand& command, const std::filesystem::path& doorDirectory,
                    const std::filesystem::path& bulletinDirectory, platform::Clock& clock,
                    const CommandOutput& output,
                    const std::filesystem::path& leagueDirectory = {});

}  // namespace gax::frontend
