#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/league_command.h"

namespace gax::frontend {
namespace {

using Kind = LeagueCommand::Kind;

std::optional<LeagueCommand> leagueCommandOf(const std::vector<std::string>& arguments) {
  return parseCommandLine(arguments).leagueCommand;
}

// The league's commands: which one, its files, and what is wrong with the command line.
TEST(LeagueCommandLine, KindFilesAndErrorsAsGiven) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<Kind> kind;  // nothing: no league command at all
    std::string error;
    std::string exportFile;
    std::vector<std::string> importFiles;
  };
  const std::string oneAtATime = "give one league command at a time";
  const Case cases[] = {
      {{"--league-keygen"}, Kind::Keygen, "", "", {}},
      {{"--LEAGUE-Table"}, Kind::Table, "", "", {}},
      {{"--League-Export=Out.PKT"}, Kind::Export, "", "Out.PKT", {}},
      {{"--league-export="}, Kind::Export, "--league-export=FILE needs a file name", "", {}},
      // Files are what follows the import, whatever they look like, but for --league
      // and the empty argument.
      {{"a.pkt", "--league-import", "b.pkt", "", "-QBBS", "--league", "c.pkt"},
       Kind::Import,
       "",
       "",
       {"b.pkt", "-QBBS", "c.pkt"}},
      {{"--league-import"},
       Kind::Import,
       "--league-import needs the packet files to import",
       "",
       {}},
      {{"--league-import", "--league-bogus"},
       Kind::Import,
       "unknown league option \"--league-bogus\"",
       "",
       {}},
      {{"--league-table", "--league-export"},
       Kind::Table,
       "unknown league option \"--league-export\"",
       "",
       {}},
      // The last command named is the one kept, and the last fault found is the one told.
      {{"--league-table", "--league-keygen"}, Kind::Keygen, oneAtATime, "", {}},
      {{"--league-export=", "--league-table"}, Kind::Table, oneAtATime, "", {}},
      {{"--league-bogus", "--league-table"},
       Kind::Table,
       "unknown league option \"--league-bogus\"",
       "",
       {}},
      {{"--league-table", "--league-bogus"},
       Kind::Table,
       "unknown league option \"--league-bogus\"",
       "",
       {}},
      {{"--league", "-QBBS", "node1"}, std::nullopt, "", "", {}},
      {{"--league-export", "--league-bogus"}, std::nullopt, "", "", {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const std::optional<LeagueCommand> command = leagueCommandOf(c.arguments);
    ASSERT_EQ(command.has_value(), c.kind.has_value());
    if (!command) continue;
    EXPECT_EQ(command->kind, *c.kind);
    EXPECT_EQ(command->error, c.error);
    EXPECT_EQ(command->exportFile, std::filesystem::path(c.exportFile));
    const std::vector<std::filesystem::path> files(c.importFiles.begin(), c.importFiles.end());
    EXPECT_EQ(command->importFiles, files);
  }
}

// The league's own options beside its commands: a peer to export for, a next key, and
// where each of them belongs.
TEST(LeagueCommandLine, ForAndNextGoWithTheirCommands) {
  struct Case {
    std::vector<std::string> arguments;
    Kind kind;
    std::string error;
    std::string forPeer;
    bool nextKey;
    std::vector<std::string> importFiles;
  };
  const Case cases[] = {
      {{"--league-key"}, Kind::Key, "", "", false, {}},
      {{"--LEAGUE-CHECKPOINT"}, Kind::Checkpoint, "", "", false, {}},
      {{"--league-keygen", "--NEXT"}, Kind::Keygen, "", "", true, {}},
      {{"--For=Node1", "--league-export=out.gxl"}, Kind::Export, "", "Node1", false, {}},
      {{"--league-export=out.gxl", "--for="},
       Kind::Export,
       "--for=TAG needs a board's tag",
       "",
       false,
       {}},
      {{"--league-export=out.gxl", "--for=NO DE"},
       Kind::Export,
       "--for=TAG needs a board's tag",
       "NO DE",
       false,
       {}},
      {{"--league-table", "--for=NODE1"},
       Kind::Table,
       "--for=TAG goes with --league-export=FILE",
       "NODE1",
       false,
       {}},
      {{"--league-export=out.gxl", "--next"},
       Kind::Export,
       "--next goes with --league-keygen",
       "",
       true,
       {}},
      {{"--league-key", "--league-checkpoint"},
       Kind::Checkpoint,
       "give one league command at a time",
       "",
       false,
       {}},
      // Neither is a packet file after --league-import; both are wrong there.
      {{"--league-import", "a.gxl", "--for=NODE1", "--next", "b.gxl"},
       Kind::Import,
       "--for=TAG goes with --league-export=FILE",
       "NODE1",
       true,
       {"a.gxl", "b.gxl"}},
      {{"--league-import", "--next"},
       Kind::Import,
       "--next goes with --league-keygen",
       "",
       true,
       {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const std::optional<LeagueCommand> command = leagueCommandOf(c.arguments);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, c.kind);
    EXPECT_EQ(command->error, c.error);
    EXPECT_EQ(command->forPeer, c.forPeer);
    EXPECT_EQ(command->nextKey, c.nextKey);
    const std::vector<std::filesystem::path> files(c.importFiles.begin(), c.importFiles.end());
    EXPECT_EQ(command->importFiles, files);
  }
}

// Without a league command they do nothing, and the sysop is told so; "--for" with no
// value is no option of ours.
TEST(LeagueCommandLine, ForAndNextAloneAreIgnoredWithAWarning) {
  const std::string alone = "gax: --for and --next go with a league command; ignored";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"--for=NODE1", "-QBBS"}, {alone}},
      {{"--next"}, {alone}},
      {{"--for"}, {"gax: unknown option --for ignored (gax --help lists them)"}},
      {{"--league-keygen", "--next"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(unknownOptionWarnings(line), c.warnings);
  }
}

}  // namespace
}  // namespace gax::frontend
