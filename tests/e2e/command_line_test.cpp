// The real gax started the ways a sysop and a board start it: --help and --version,
// options as whole arguments, and the drop files of today's boards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doubles/temp_directory.h"
#include "e2e/command_support.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

// Each case puts the informational option in a different company: alone, after a drop-file option,
// or between two others, and in mixed case. Whatever stands around it, the run must print and exit
// without starting a session. The checks are mostly for things that must not have happened: no ESC
// byte on the local terminal, no "Missing" message, the same terminal mode.
TEST(CommandLine, HelpAndVersionPrintAndLeaveEverythingAlone) {
  struct Case {
    std::vector<std::string> arguments;
    // A piece of the expected output, searched for anywhere in it; the version cases also include
    // the CR LF, so nothing may follow the number on its line.
    std::string shown;
  } cases[] = {
      {{"--help"}, "Usage: gax"},
      {{"-QBBS", "--HELP"}, "-DOORSYS"},
      {{"--version"}, "gax 1.31.0\r\n"},
      {{"-qbbs", "--Version", "-STDIO"}, "gax 1.31.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    GaxRun run;
    // An empty drop file is removed by a run that reads it.
    run.addFile("DORINFO1.DEF", "");
    ASSERT_TRUE(run.start(c.arguments, CallerLine::None));
    // The exit comes before the checks on the output, because a search for something absent proves
    // little while the program can still write.
    ASSERT_TRUE(exitsWithStatusZero(run));
    EXPECT_NE(run.localBytes().find(c.shown), std::string::npos) << run.localBytes();
    EXPECT_EQ(run.localBytes().find('\x1b'), std::string::npos) << "the screen was written to";
    EXPECT_EQ(run.localBytes().find("Missing"), std::string::npos);
    EXPECT_TRUE(fs::exists(run.directory() / "DORINFO1.DEF")) << "the drop file was read";
    EXPECT_EQ(run.localModeNow(), run.localModeBefore());
  }
}

TEST(CommandLine, UnknownOptionIsNamedThenIgnored) {
  GaxRun run;
  // -QBBSX begins with the valid -QBBS, so a match on the beginning alone would take it for that
  // option. Both arguments must be named, and the run must then go on as a local session, with its
  // menu and the farewell to DOS.
  ASSERT_TRUE(run.start({"-Bogus", "-QBBSX"}, CallerLine::None));
  ASSERT_TRUE(run.waitForOutput(run.local(), "unknown option -Bogus ignored"));
  ASSERT_TRUE(run.waitForOutput(run.local(), "unknown option -QBBSX ignored"));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the local menu"));
  run.typeKeys(run.local(), "q");
  ASSERT_TRUE(run.waitForText(run.local(), "Returning to DOS..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
}

// Matching options anywhere in the command line took this node directory for -STDIO.
TEST(CommandLine, NodeDirectoryNamedLikeAnOptionIsADirectory) {
  GaxRun run;
  run.addFile("bbs-stdio/node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  // The path holds "-stdio" inside "bbs-stdio". The caller sits on a second pty here, so the
  // caller's menu appears there only if the argument was used as the directory of the drop file.
  ASSERT_TRUE(run.start({"-qbbs", (run.directory() / "bbs-stdio" / "node1").string()},
                        CallerLine::SecondPty));
  VtScreen& caller = run.caller();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));
  // The two screens are filled separately, so both menus are awaited before the caller's Q ends
  // the session.
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the sysop's menu"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitForText(caller, "Returning to ENiGMA Test Board..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
}

TEST(CommandLine, TodaysDropFilesBringTheCallerOnStandardInputAndOutput) {
  struct Case {
    std::vector<std::string> options;
    const char* fixture;
    const char* fileName;
    const char* farewell;
  } cases[] = {
      // Comm type 2 with handle -1: standard input and output without -STDIO.
      {{"-DOOR32"}, "door32-stdio/door32.sys", "door32.sys", "Returning to Nightfall BBS v1.0..."},
      {{"-doorsys", "-stdio"}, "doorsys-52/DOOR.SYS", "DOOR.SYS", "Returning to the BBS..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    GaxRun run;
    run.addFile(std::string("node2/") + c.fileName, dropFileFixture(c.fixture));
    // The node directory lies inside this run's own directory, so it can be added to the options
    // only once the run exists.
    std::vector<std::string> arguments = c.options;
    arguments.push_back((run.directory() / "node2").string());
    ASSERT_TRUE(run.start(arguments, CallerLine::Stdio));
    VtScreen& caller = run.caller();
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));
    run.typeKeys(caller, "q");
    ASSERT_TRUE(run.waitForText(caller, c.farewell));
    EXPECT_TRUE(exitsWithStatusZero(run));
    EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
  }
}

// Every command that runs instead of a session ends one way: what it shows goes out, and
// standard output that takes nothing (a full disk) is a failure that names what was lost.
TEST(CommandLine, CommandWhoseOutputCannotBeWrittenFailsAndSaysWhat) {
  struct Case {
    const char* option;
    const char* lost;
  } cases[] = {
      {"--help", "the help text"},
      {"--version", "the version"},
      {"--who", "the list of who is in the door"},
      {"--bulletin=ascii", "the bulletin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    testing::TempDirectory door;
    const CommandResult shown = runCommand({GAX_BINARY, c.option}, door.path());
    EXPECT_EQ(shown.status, 0) << shown.error;
    EXPECT_FALSE(shown.out.empty());
    const CommandResult full = runCommand(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", GAX_BINARY, c.option}, door.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.error.find(std::string("gax: ") + c.lost +
                              " could not be written to standard output: No space left on device"),
              std::string::npos)
        << full.error;
  }
}

}  // namespace
}  // namespace gax::e2e
