// The league table that the door's bulletins, `gax --league-table` and `gax --bulletin
// --league` show after games recorded by the door: kept up by the tallies in
// gaxleague.tab, and the table counted in full from the store and the journal, byte for
// byte.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
#include "platform/files/record_file.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using platform::files::FileLock;
using platform::files::RecordFile;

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

// The fixture's entries in a store of the form imports write.
void writeFixtureStore(const league::LeagueFiles& files) {
  league::StoreRead fixture = league::readStore(kFixtures / "league" / league::kStoreFileName);
  ASSERT_TRUE(fixture.content);
  for (league::EntryLine& entry : fixture.content->entries) {
    entry.signer = kLeague.key(entry.entry.board).publicKey();
  }
  std::string whyNot;
  ASSERT_TRUE(league::rewriteStore(files.store(), fixture.content->entries, &whyNot)) << whyNot;
}

std::string run(const fs::path& directory, const std::string& command, const fs::path& output) {
  return "cd '" + directory.string() + "' && " + command + " > '" + output.string() + "'";
}

TEST(LeagueTallies, TheDoorsBulletinsAndTheTableCommandAfterGamesAreTheFullCount) {
  testing::TempDirectory home;
  testing::TempDirectory bulletins;
  kLeague.installBoard("NODE3", home.path());
  const league::LeagueFiles files{home.path(), home.path() / scores::kScoreFileName};
  writeFixtureStore(files);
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

// A table run by a user who may read the board's files but not write its directory (a
// job of another user, a board mounted read-only): the same table, and nothing written.
TEST(LeagueTallies, AReaderThatMayNotWriteTheDirectoryGetsTheTableAndWritesNothing) {
  // The superuser is bound by no permission: the table is run as nobody instead.
  const bool superuser = geteuid() == 0;
  if (superuser && std::system("command -v runuser >/dev/null && id nobody >/dev/null") != 0) {
    GTEST_SKIP() << "no runuser or no user nobody to read as";
  }
  testing::TempDirectory home;
  testing::TempDirectory shown;
  kLeague.installBoard("NODE3", home.path());
  const league::LeagueFiles files{home.path(), home.path() / scores::kScoreFileName};
  writeFixtureStore(files);
  // The store's lock file is there already: a reader that cannot make it gets no table.
  ASSERT_TRUE(RecordFile::open(files.lockFile(), league::kLockRecordLength, FileLock::Shared));
  const league::LeagueStanding full = fullStanding(files);
  // The build tree may lie where nobody may not go (a checkout in a private temporary
  // directory): the binary is run from a copy in a directory everyone may enter.
  testing::TempDirectory program;
  fs::path binary = GAX_BINARY;
  if (superuser) {
    ASSERT_EQ(std::system(("chown -R nobody '" + home.path().string() + "'").c_str()), 0);
    binary = program.path() / "gax";
    fs::copy_file(GAX_BINARY, binary);
    fs::permissions(program.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  }
  fs::permissions(home.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const std::string table = std::string(superuser ? "runuser -u nobody -- " : "") + "'" +
                            binary.string() + "' --league-table";
  const int status = std::system(run(home.path(), table, shown.path() / "table.txt").c_str());
  fs::permissions(home.path(), fs::perms::owner_all);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(testing::fileContents(shown.path() / "table.txt"),
            league::formatLeagueTable(full.league, full.rows));
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(home.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gaxleague.cfg", "gaxleague.dat", "gaxleague.key",
                                             "gaxleague.lck"}));
}

}  // namespace
}  // namespace gax
