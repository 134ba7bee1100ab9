// The league table in the bulletins: the text forms of a fixed league store byte for
// byte, the JSON member in the league's order, a board without a league or with a
// broken one, and the bulletins the door keeps after a game on a board in a league.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_command.h"
#include "frontend/bulletin_json.h"
#include "frontend/score_recording.h"
#include "league/league_config.h"
#include "league/league_files.h"
#include "platform/files/record_file.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

// 30 games of 20 callers on three boards (gaxleague.dat): ties on wins broken by best
// count, by fewer games, by the board's tag; one caller on two boards; names with code
// page 437 letters, a quote and a backslash, and the longest name. More callers than
// the text forms list.
const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";
const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});

class LeagueBulletinTest : public ::testing::Test {
 protected:
  void useFixture() {
    kLeague.installBoard("HUB", door());
    fs::copy_file(kFixtures / "league" / league::kStoreFileName, door() / league::kStoreFileName,
                  fs::copy_options::overwrite_existing);
    fs::copy_file(kFixtures / "gaxscore.dat", door() / "gaxscore.dat",
                  fs::copy_options::overwrite_existing);
  }
  const fs::path& door() const { return directory.path(); }
  frontend::BulletinRun run(std::vector<std::string> arguments) {
    return frontend::runBulletinCommand(frontend::parseCommandLine(arguments), door());
  }
  testing::TempDirectory directory;
};

TEST_F(LeagueBulletinTest, TextFormsOfTheFixtureByteForByte) {
  useFixture();
  const struct {
    const char* format;
    const char* golden;
  } forms[] = {{"ansi", "gaxltop.ans"}, {"ascii", "gaxltop.asc"}, {"utf8", "gaxltop.txt"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.golden);
    const frontend::BulletinRun shown = run({std::string("--bulletin=") + form.format, "--league"});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_TRUE(shown.messages.empty());
    EXPECT_EQ(shown.standardOutput, testing::fileContents(kFixtures / "league" / form.golden));
  }
  // Without --league the text forms are the score table, as before.
  EXPECT_EQ(run({"--bulletin=ascii"}).standardOutput,
            testing::fileContents(kFixtures / "gaxtop.asc"));
  const frontend::BulletinRun titled = run({"--bulletin=utf8", "--league", "--title=Net Cup"});
  EXPECT_EQ(titled.standardOutput.substr(0, titled.standardOutput.find('\n')),
            std::string(36, ' ') + "Net Cup");
}

TEST_F(LeagueBulletinTest, JsonHoldsTheWholeLeagueTableInItsOrder) {
  useFixture();
  for (const char* league : {"", "--league"}) {
    SCOPED_TRACE(league);
    const frontend::BulletinRun shown = run({"--bulletin=json", league});
    ASSERT_EQ(shown.exitStatus, 0);
    const nlohmann::json bulletin = nlohmann::json::parse(shown.standardOutput);
    EXPECT_EQ(bulletin["format"], frontend::kJsonBulletinFormat);
    EXPECT_EQ(bulletin["title"], "GAX High Scores");
    EXPECT_EQ(bulletin["records"].size(), 21u) << "the score records are all there still";
    const nlohmann::json& table = bulletin["league"];
    EXPECT_EQ(table["name"], "TESTLEAGUE");
    const nlohmann::json& rows = table["rows"];
    ASSERT_EQ(rows.size(), 20u) << "every row, not only those the text forms list";
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["rank"], i + 1);
    const nlohmann::json first = {{"rank", 1},  {"board", "NODE1"}, {"caller", "Bob"},
                                  {"games", 3}, {"wins", 3},        {"bestCount", 27}};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[2]["caller"], "Jos\xC3\xA9 Mu\xC3\xB1oz");
    EXPECT_EQ(rows[12]["caller"], "Quote\"Back\\");
    // Equal in wins, best count and games: the board's tag decides.
    EXPECT_EQ(rows[7]["board"], "HUB");
    EXPECT_EQ(rows[8]["board"], "NODE1");
    EXPECT_EQ(rows[7]["caller"], "Tie");
    EXPECT_EQ(rows[8]["caller"], "Tie");
    EXPECT_EQ(rows[19]["caller"], "Olivia");
    EXPECT_EQ(rows[19]["wins"], 0);
  }
}

TEST_F(LeagueBulletinTest, ABoardWithoutALeagueOrWithABrokenOne) {
  fs::copy_file(kFixtures / "gaxscore.dat", door() / "gaxscore.dat");
  const frontend::BulletinRun plain = run({"--bulletin=json"});
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_TRUE(plain.messages.empty());
  EXPECT_FALSE(nlohmann::json::parse(plain.standardOutput).contains("league"));

  const frontend::BulletinRun noLeague = run({"--bulletin=ansi", "--league"});
  EXPECT_EQ(noLeague.exitStatus, 1);
  EXPECT_TRUE(noLeague.standardOutput.empty());
  EXPECT_EQ(noLeague.messages,
            std::vector<std::string>{"gax: no league table: gaxleague.cfg is missing"});

  useFixture();
  std::ofstream(door() / league::kConfigFileName, std::ios::app) << "board H*B 00\n";
  const frontend::BulletinRun broken = run({"--bulletin=json"});
  EXPECT_EQ(broken.exitStatus, 0) << "the scores are shown all the same";
  EXPECT_FALSE(nlohmann::json::parse(broken.standardOutput).contains("league"));
  ASSERT_EQ(broken.messages.size(), 1u);
  EXPECT_NE(broken.messages[0].find("no league table in the bulletin: gaxleague.cfg line"),
            std::string::npos)
      << broken.messages[0];
  EXPECT_EQ(run({"--bulletin=utf8", "--league"}).exitStatus, 1);

  // No score file: said of the score table, not of the league's.
  useFixture();
  fs::remove(door() / "gaxscore.dat");
  const frontend::BulletinRun leagueOnly = run({"--bulletin=utf8", "--league"});
  EXPECT_EQ(leagueOnly.exitStatus, 0);
  EXPECT_TRUE(leagueOnly.messages.empty());
  EXPECT_EQ(leagueOnly.standardOutput, testing::fileContents(kFixtures / "league" / "gaxltop.txt"));
  EXPECT_EQ(run({"--bulletin=utf8"}).messages.size(), 1u);

  EXPECT_EQ(frontend::unknownOptionWarnings(frontend::parseCommandLine({"--league"})),
            std::vector<std::string>{"gax: --league goes with --bulletin; ignored"});
}

// After a game on a board in a league, the JSON bulletin holds the table with that
// game, and the league's text forms are beside the score bulletins.
TEST(KeptLeagueBulletins, ARecordedGameIsInTheLeagueTableOfTheBulletins) {
  testing::TempDirectory home;
  testing::TempDirectory bulletins;
  testing::TestDoor t;
  t.remote();
  t.door.homeDirectory = home.path();
  t.door.bulletinDirectory = bulletins.path();
  kLeague.installBoard("NODE2", home.path());
  t.door.session.userNumber = 5;
  t.door.session.userName = "Ada";
  t.uart.pushInput(" ");
  frontend::recordResult(t.door, {30, 19, game::OpponentKind::Computer});

  const nlohmann::json bulletin =
      nlohmann::json::parse(testing::fileContents(bulletins.path() / "gaxtop.json"));
  const nlohmann::json row = {{"rank", 1},  {"board", "NODE2"}, {"caller", "Ada"},
                              {"games", 1}, {"wins", 1},        {"bestCount", 30}};
  EXPECT_EQ(bulletin["league"]["rows"], nlohmann::json::array({row}));
  EXPECT_EQ(bulletin["records"].size(), 1u);

  const league::LeagueFiles files{home.path(), home.path() / scores::kScoreFileName};
  const league::LoadedStanding standing =
      league::loadLeagueStanding(files, [](const std::string&) {});
  ASSERT_TRUE(standing.standing);
  const frontend::BulletinData data{
      frontend::leagueBulletinTitle(*standing.standing), {}, standing.standing};
  for (const frontend::BulletinFormatName& file : frontend::kLeagueBulletinFiles) {
    SCOPED_TRACE(file.fileName);
    EXPECT_EQ(testing::fileContents(bulletins.path() / file.fileName),
              renderBulletin(data, file.format, frontend::BulletinTable::League));
  }
  EXPECT_NE(testing::fileContents(bulletins.path() / "gaxltop.txt").find("Ada"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.path() / "bbs.log"));
}

// An import holds the league's store for as long as it runs: the end of a game does not
// wait for it. The score bulletins get the game at once; those that show the league
// table keep the one they have, and the next game with the store free brings it up to date.
TEST(KeptLeagueBulletins, AGameEndingDuringAnImportLeavesTheLeagueTableToTheNextGame) {
  testing::TempDirectory home;
  testing::TempDirectory bulletins;
  testing::TestDoor t;
  t.remote();
  t.door.homeDirectory = home.path();
  t.door.bulletinDirectory = bulletins.path();
  kLeague.installBoard("NODE2", home.path());
  const auto play = [&t](const char* name, std::int16_t userNumber) {
    t.door.session.userNumber = userNumber;
    t.door.session.userName = name;
    t.uart.pushInput(" ");
    frontend::recordResult(t.door, {30, 19, game::OpponentKind::Computer});
  };
  play("Ada", 5);
  const std::string leagueJson = testing::fileContents(bulletins.path() / "gaxtop.json");
  const std::string leagueText = testing::fileContents(bulletins.path() / "gaxltop.txt");

  const league::LeagueFiles files{home.path(), home.path() / scores::kScoreFileName};
  std::optional<platform::RecordFile> import =
      platform::RecordFile::open(files.lockFile(), 1, platform::FileLock::Exclusive);
  ASSERT_TRUE(import);
  play("Grace", 6);
  EXPECT_NE(testing::fileContents(bulletins.path() / "gaxtop.asc").find("Grace"),
            std::string::npos);
  EXPECT_EQ(testing::fileContents(bulletins.path() / "gaxtop.json"), leagueJson);
  EXPECT_EQ(testing::fileContents(bulletins.path() / "gaxltop.txt"), leagueText);
  EXPECT_FALSE(fs::exists(home.path() / "bbs.log"))
      << testing::fileContents(home.path() / "bbs.log");

  import.reset();
  play("Linus", 7);
  const nlohmann::json bulletin =
      nlohmann::json::parse(testing::fileContents(bulletins.path() / "gaxtop.json"));
  EXPECT_EQ(bulletin["league"]["rows"].size(), 3u);
  EXPECT_EQ(bulletin["records"].size(), 3u);
  EXPECT_NE(testing::fileContents(bulletins.path() / "gaxltop.txt").find("Grace"),
            std::string::npos);
}

}  // namespace
}  // namespace gax
