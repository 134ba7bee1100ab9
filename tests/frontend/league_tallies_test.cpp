// The league table that the door's bulletins, `gax --league-table` and `gax --bulletin
// --league` show after games recorded by the door: kept up by the tallies in
// gaxleague.tab, and the table counted in full from the store and the journal, byte for
// byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_json.h"
#include "frontend/score_recording.h"
#include "league/league_checkpoint.h"
#include "league/league_checkpoints_file.h"
#include "league/league_files.h"
#include "league/league_reading.h"
#include "league/league_store.h"
#include "league/league_table.h"
#include "league/league_table_cache.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

// The boards of the bulletins' fixture store, and this board, whose games are new.
const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2", "NODE3"});
const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";

// The table counted from everything the board holds, without the tallies.
league::LeagueStanding fullStanding(const league::LeagueFiles& files) {
  const league::LeagueBoard board = std::move(*league::loadLeagueBoard(files.doorDirectory).board);
  const auto quiet = [](const std::string&) {};
  league::KnownEntries known = league::readKnownEntries(files, board, quiet);
  EXPECT_TRUE(known.entries) << known.error;
  return league::LeagueStanding{
      board.config.league,
      league::leagueTable(
          known.entries.value_or(std::vector<league::EntryLine>{}),
          league::checkpointsCountingUnder(league::readCheckpoints(files, quiet), board.config))};
}

TEST(LeagueTallies, TheDoorsBulletinsAndTheTableCommandAfterGamesAreTheFullCount) {
  testing::TempDirectory home;
  testing::TempDirectory bulletins;
  kLeague.installBoard("NODE3", home.path());
  const league::LeagueFiles files{home.path(), home.path() / scores::kScoreFileName};
  // The fixture's entries in a store of the form imports write.
  league::StoreRead fixture = league::readStore(kFixtures / "league" / league::kStoreFileName);
  ASSERT_TRUE(fixture.content);
  for (league::EntryLine& entry : fixture.content->entries) {
    entry.signer = kLeague.key(entry.entry.board).publicKey();
  }
  std::string whyNot;
  ASSERT_TRUE(league::rewriteStore(files.store(), fixture.content->entries, &whyNot)) << whyNot;
  testing::TestDoor t;
  t.remote();
  t.door.homeDirectory = home.path();
  t.door.bulletinDirectory = bulletins.path();
  const char* callers[] = {"Ada", "Bea", "Ada"};
  std::int16_t userNumber = 0;
  for (const char* caller : callers) {
    t.door.session.userNumber = ++userNumber;
    t.door.session.userName = caller;
    t.uart.pushInput(" ");
    frontend::recordResult(
        t.door, {static_cast<std::int16_t>(25 + userNumber), 19, game::OpponentKind::Computer});
  }

  // The tallies followed every game: they end at the journal's last line.
  std::optional<league::TableCache> tallies =
      league::parseTableCache(testing::fileContents(home.path() / league::kTableCacheFileName));
  ASSERT_TRUE(tallies);
  EXPECT_EQ(tallies->sources.journalLines, 1 + std::size(callers));
  EXPECT_EQ(tallies->sources.journal.length, fs::file_size(files.journal()));

  const league::LeagueStanding full = fullStanding(files);
  const frontend::BulletinData data{frontend::leagueBulletinTitle(full), {}, full};
  for (const frontend::BulletinFormatName& file : frontend::kLeagueBulletinFiles) {
    SCOPED_TRACE(file.fileName);
    EXPECT_EQ(testing::fileContents(bulletins.path() / file.fileName),
              renderBulletin(data, file.format, frontend::BulletinTable::League));
  }
  EXPECT_NE(testing::fileContents(bulletins.path() / "gaxltop.txt").find("Bea"), std::string::npos);

  const fs::path shown = home.path() / "table.txt";
  const std::string command = "cd '" + home.path().string() +
                              "' && '" GAX_BINARY "' --league-table > '" + shown.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::fileContents(shown), league::formatLeagueTable(full.league, full.rows));
  const fs::path bulletin = home.path() / "league.ans";
  const std::string bulletinCommand = "cd '" + home.path().string() +
                                      "' && '" GAX_BINARY "' --bulletin=ansi --league --output='" +
                                      bulletin.string() + "'";
  ASSERT_EQ(std::system(bulletinCommand.c_str()), 0);
  EXPECT_EQ(testing::fileContents(bulletin),
            testing::fileContents(bulletins.path() / "gaxltop.ans"));
  EXPECT_FALSE(fs::exists(home.path() / "bbs.log"))
      << testing::fileContents(home.path() / "bbs.log");
}

}  // namespace
}  // namespace gax
