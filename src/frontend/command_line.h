#pragma once

#include <string>
#include <vector>

#include "door/door_session.h"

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
  std::vector<std::string> unknownOptions;  // as given
  std::vector<std::string> places;          // node directories or drop files
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The session's option flags, every one set afresh.
void applyOptions(const CommandLine& commandLine, door::DoorSession& session);

// One line (without its end) for each unknown option, to warn of on standard error.
std::vector<std::string> unknownOptionWarnings(const CommandLine& commandLine);

// What --help and --version print, each line ended.
std::string usageText();
std::string versionText();

}  // namespace gax::frontend
