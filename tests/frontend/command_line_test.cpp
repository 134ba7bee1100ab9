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

}  // namespace
}  // namespace gax::frontend
