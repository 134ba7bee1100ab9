// The sysop's score commands as the program runs them: the season's default name from
// the board's clock, and a season on a board in a league, whose table stays as it was.
#include "frontend/score_command.h"

#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/score_recording.h"
#include "league/league_files.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

// Shared by both runs of the parameterised test below, each of which installs NODE1's files from
// it into a fresh directory.
const testing::TestLeague kLeague({"HUB", "NODE1"});

// What one command left behind: its exit status and the two text streams, kept apart so that a
// test can show the error text when the status is wrong.
struct Ran {
  // Stays -1 if the arguments held no score command, so it cannot be mistaken for the 0 that the
  // tests expect.
  int status = -1;
  std::string out;
  std::string error;
};

// Parses the arguments as the program does and runs the resulting command, collecting its output
// and errors through two callbacks. The clock is the caller's because a season without a name
// takes its name from it.
Ran run(const fs::path& door, const fs::path& bulletins, const std::vector<std::string>& arguments,
        testing::FakeClock& clock, const fs::path& leagueDirectory = {}) {
  Ran ran;
  std::optional<frontend::ScoreCommand> command =
      frontend::parseCommandLine(arguments).scoreCommand;
  // ASSERT_TRUE returns without a value and so cannot be used in a function that returns Ran. The
  // check is therefore an EXPECT followed by an early return, which also avoids dereferencing an
  // empty optional.
  EXPECT_TRUE(command);
  if (!command) return ran;
  ran.status = frontend::runScoreCommand(*command, door, bulletins, clock,
                                         {[&](const std::string& text) { ran.out += text; },
                                          [&](const std::string& text) { ran.error += text; }},
                                         leagueDirectory);
  return ran;
}

TEST(ScoreCommand, OnlyACommandLineWithScoresIsOne) {
  // Without --scores, the --json option makes no command and only earns a warning, so the door
  // would still start.
  const frontend::CommandLine alone = frontend::parseCommandLine({"-QBBS", "--json"});
  EXPECT_FALSE(alone.scoreCommand);
  EXPECT_EQ(frontend::unknownOptionWarnings(alone),
            std::vector<std::string>{"gax: --user and --json go with --scores; ignored"});
  EXPECT_FALSE(frontend::parseCommandLine({"--bulletin=json"}).scoreCommand);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // empty for a command that may run
  } cases[] = {
      {{"--scores=list", "--scores=season"}, "one --scores command at a time"},
      {{"--scores"}, "unknown score command"},
      {{"--Scores=Rename", "--user=5", "New"}, ""},
      {{"--scores=rename", "Old", "New"}, ""},
      {{"--scores=rename", "New"}, "needs the caller's name"},
      {{"--scores=remove"}, "needs the caller's name or --user=N"},
      {{"--scores=season", "a", "b"}, "at most a season's name"},
      {{"--scores=list", "--user=1"}, "takes no name and no --user"},
      {{"--scores=remove", "--json", "X"}, "--json goes with --scores=list"},
  };
  // Rename takes two names, old and new, unless --user says whose record it is. So "New" alone is
  // refused, while --user=5 with "New" may run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const std::optional<frontend::ScoreCommand> command =
        frontend::parseCommandLine(c.arguments).scoreCommand;
    // Even a faulty line yields a command, with the reason in its `error` field. An empty optional
    // means only that no score command was asked for.
    ASSERT_TRUE(command);
    if (c.error.empty()) {
      EXPECT_EQ(command->error, "");
    } else {
      EXPECT_NE(command->error.find(c.error), std::string::npos) << command->error;
    }
  }
}

TEST(ScoreCommand, ASeasonIsNamedByTheBoardsYearAndMonth) {
  testing::TempDirectory door;
  testing::FakeClock clock;
  // The clock's date puts the month first and the year last. The file name reverses them to year
  // and month and leaves the day out.
  clock.setDate("12-31-2026");
  // Closing a season needs a score file to rename, and storing one result creates it.
  ASSERT_TRUE(scores::storeResult(door.path() / "gaxscore.dat", 5, "NIGHT OWL", 30));
  const Ran closed = run(door.path(), {}, {"--scores=season"}, clock);
  EXPECT_EQ(closed.status, 0) << closed.error;
  EXPECT_EQ(closed.out,
            "gax: gaxscore.dat is now gaxscore-2026-12.dat; the next game recorded starts a new "
            "gaxscore.dat\n");
  EXPECT_TRUE(fs::exists(door.path() / "gaxscore-2026-12.dat"));
  // The old file is renamed and not copied, and no empty one takes its place until a game is
  // recorded.
  EXPECT_FALSE(fs::exists(door.path() / "gaxscore.dat"));
}

// The league's files in the door directory, or where the settings file's
// league.directory puts them.
class SeasonOnALeagueBoard : public ::testing::TestWithParam<const char*> {};

// Records one game on a league board, closes the season, and compares the league's journal and
// bulletin with copies taken in between. The board's own table must start empty while the league's
// keeps the caller.
TEST_P(SeasonOnALeagueBoard, LeavesTheLeagueAsItWas) {
  testing::TempDirectory home;
  testing::TempDirectory bulletins;
  testing::TestDoor t;
  t.remote();
  t.door.homeDirectory = home.path();
  t.door.bulletinDirectory = bulletins.path();
  t.door.leagueDirectory = GetParam();
  // Joining with an empty parameter gives the home directory itself, and "league" gives a
  // subdirectory of it.
  const fs::path leagueDirectory = home.path() / GetParam();
  fs::create_directories(leagueDirectory);
  // The league files have to be in place before the game is recorded, because recordResult is what
  // writes the journal and bulletin read below.
  kLeague.installBoard("NODE1", leagueDirectory);
  t.door.session.userNumber = 5;
  t.door.session.userName = "Ada";
  // Answers the key prompt that ends the recording; the caller is remote, so the key comes over
  // the serial line.
  t.uart.pushInput(" ");
  frontend::recordResult(t.door, {30, 19, game::OpponentKind::Computer});
  const league::LeagueFiles files{leagueDirectory, home.path() / scores::kScoreFileName};
  const std::string journal = testing::fileContents(files.journal());
  const std::string leagueBulletin = testing::fileContents(bulletins.path() / "gaxltop.txt");
  // Without this check, the comparison after the season could pass on two bulletins that never
  // held the caller.
  ASSERT_NE(leagueBulletin.find("Ada"), std::string::npos);

  testing::FakeClock clock;
  const Ran closed =
      run(home.path(), bulletins.path(), {"--scores=season", "s1"}, clock, leagueDirectory);
  EXPECT_EQ(closed.status, 0) << closed.error;
  EXPECT_EQ(testing::fileContents(files.journal()), journal);
  EXPECT_EQ(testing::fileContents(bulletins.path() / "gaxltop.txt"), leagueBulletin);
  // The closed season's bulletin carries the season's name and keeps the caller, while the current
  // one no longer lists them.
  EXPECT_NE(testing::fileContents(bulletins.path() / "gaxtop-s1.asc").find("Ada"),
            std::string::npos);
  EXPECT_EQ(testing::fileContents(bulletins.path() / "gaxtop.asc").find("Ada"), std::string::npos);
  // The JSON form of the new season: no scores yet, the league's table as it was.
  const std::string json = testing::fileContents(bulletins.path() / "gaxtop.json");
  EXPECT_NE(json.find("\"league\""), std::string::npos) << json;
  // With the records list empty, the name can only come from the league's part of the JSON.
  EXPECT_NE(json.find("\"Ada\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"records\": []"), std::string::npos) << json;
}

// The empty string keeps the league files next to gaxscore.dat, and "league" moves them to a
// directory below it.
INSTANTIATE_TEST_SUITE_P(LeagueFilesIn, SeasonOnALeagueBoard, ::testing::Values("", "league"));

}  // namespace
}  // namespace gax
