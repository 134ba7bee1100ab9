#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/bulletin_output.h"
#include "frontend/command_line.h"
#include "frontend/settings.h"

namespace gax::frontend {

// What `gax --bulletin=FORMAT` has to show for itself.
struct BulletinRun {
  int exitStatus = 0;
  std::string standardOutput;         // the bulletin, when no --output was given
  std::vector<std::string> messages;  // for standard error, each without its line end
};

// The bulletin of the score file in `doorDirectory`, in the format, under the title and
// to the file that `commandLine` gives (it has a bulletin format). Neither the terminal
// nor a drop file is touched. The exit status is 1 for a format that is none, a score
// file that is there but cannot be read, or an --output that cannot be written (an old
// file of that name is then left as it was); a missing score file is an empty table.
// From the sysop's `settings`: the score table's title when no --title is given
// (bulletin.title, UTF-8; empty for the scoreboard's own) and where the league's files
// are (league.directory).
BulletinRun runBulletinCommand(const CommandLine& commandLine,
                               const std::filesystem::path& doorDirectory,
                               const Settings& settings = Settings{});

// Where the bulletin command says what it has to say, as it comes: the bulletin on
// `out` (a full score file's JSON form a block at a time), each message, without its
// line end, on `error`.
struct BulletinStreams {
  BulletinSink out;
  std::function<void(const std::string&)> error;
};

// The same, with the bulletin and the messages handed to `streams` as they come rather
// than kept, so that a bulletin of five megabytes is never held whole on its way to
// standard output: the exit status, which is 1 also when `streams.out` refused a block
// (the stream's owner knows why and says it).
int runBulletinCommand(const CommandLine& commandLine, const std::filesystem::path& doorDirectory,
                       const Settings& settings, const BulletinStreams& streams);

}  // namespace gax::frontend
