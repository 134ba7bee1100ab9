#pragma once

#include <optional>
#include <string>
#include <vector>

#include "door/door_session.h"
#include "frontend/league_command.h"
#include "frontend/score_command.h"

namespace gax::frontend {

// The command line, read once at start. Every argument beginning with "-" is an
// option, matched whole and in any case; the others name the drop file's place.
struct CommandLine {
  bool wwiv = false;
  bool vbbs = false;
  bool qbbs = false;
  bool door32 = false;
  bool doorSys = false;
  bool cts = false;
  bool stdio = false;
  bool utf8 = false;
  bool link = false;     // games between callers on two nodes
  bool who = false;      // list who is in the door, as text
  bool whoJson = false;  // the same as JSON
  bool help = false;
  bool version = false;
  // --bulletin=FORMAT and the options that go with it (--output=FILE, --title=TEXT,
  // --league), with
  // their values as given; an option given without "=" has the empty value.
  std::optional<std::string> bulletinFormat;
  std::optional<std::string> outputFile;
  std::optional<std::string> title;
  bool league = false;  // --league: the text bulletin shows the league table
  // --league-keygen [--next], --league-key, --league-export=FILE [--for=TAG],
  // --league-import FILE..., --league-table, --league-checkpoint
  std::optional<LeagueCommand> leagueCommand;
  bool leagueOptionAlone = false;  // --for or --next without a league command
  // --scores=VERB with --user=N, --json and the names it takes (the other arguments)
  std::optional<ScoreCommand> scoreCommand;
  bool scoreOptionAlone = false;            // --user or --json without --scores
  std::vector<std::string> unknownOptions;  // as given
  std::vector<std::string> places;          // node directories or drop files
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The session's option flags, every one set afresh.
void applyOptions(const CommandLine& commandLine, door::DoorSession& session);

// One line (without its end) for each unknown option, and for each option given without
// the one it goes with, to warn of on standard error.
std::vector<std::string> unknownOptionWarnings(const CommandLine& commandLine);

// What --help and --version print, each line ended.
std::string usageText();
std::string versionText();

}  // namespace gax::frontend
