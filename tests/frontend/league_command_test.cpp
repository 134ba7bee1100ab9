// The sysop's league commands on door directories of their own: keys, packets in and
// out, and what an inbound can drop on a board.
#include "frontend/league_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "frontend/bulletin_command.h"
#include "frontend/command_line.h"
#include "league/league_files.h"
#include "league/league_packet.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

// One set of boards shared by the tests: it installs a board's league files and key into a
// directory and signs entries in a board's name.
const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});

// Binary mode keeps line ends as given, and the temporary stream is closed at the end of the
// statement, so a command run next sees the whole file.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What one command left: its exit status and the text it sent to each of its two outputs, gathered
// in order.
struct Ran {
  int status;
  std::string out;
  std::string error;
};

// Takes the same way as a real command line: the arguments are parsed, then the command runs on
// the door directory with both outputs appended to the result. With no league directory given, the
// league's files are looked for in the door directory itself.
Ran run(const fs::path& door, const std::vector<std::string>& arguments,
        const fs::path& leagueDirectory = {}) {
  testing::FakeClock clock;
  Ran ran{0, {}, {}};
  std::optional<frontend::LeagueCommand> command =
      frontend::parseCommandLine(arguments).leagueCommand;
  EXPECT_TRUE(command);
  // EXPECT_TRUE only records the failure and goes on, so this return keeps an empty command from
  // being dereferenced.
  if (!command) return ran;
  ran.status = frontend::runLeagueCommand(*command, door, clock,
                                          {[&](const std::string& text) { ran.out += text; },
                                           [&](const std::string& text) { ran.error += text; }},
                                          leagueDirectory);
  return ran;
}

// With the settings' league.directory, the key and the league's files are there;
// the log stays in the door directory.
TEST(LeagueCommands, UseTheLeagueDirectoryTheSettingsName) {
  testing::TempDirectory door;
  const fs::path place = door.path() / "league";
  fs::create_directory(place);
  EXPECT_EQ(run(door.path(), {"--league-keygen"}, place).status, 0);
  EXPECT_TRUE(fs::exists(place / league::kDefaultKeyFileName));
  EXPECT_FALSE(fs::exists(door.path() / league::kDefaultKeyFileName));

  // Comes after the keygen above, which needs a place without a key: it refuses to replace one.
  kLeague.installBoard("HUB", place);
  const fs::path packet = door.path() / "out.gxl";
  const Ran exported = run(door.path(), {"--league-export=" + packet.string()}, place);
  EXPECT_EQ(exported.status, 0) << exported.error;
  EXPECT_TRUE(fs::exists(packet));
  const Ran table = run(door.path(), {"--league-table"}, place);
  EXPECT_EQ(table.status, 0) << table.error;
  // The same command without the league directory fails, so the run before it can only have found
  // its files there.
  EXPECT_EQ(run(door.path(), {"--league-table"}).status, 1) << "no league in the door directory";
}

// The commands of a board's next key and its checkpoints find the key, the journal and
// the checkpoints there too.
TEST(LeagueCommands, KeysAndCheckpointsAreInTheLeagueDirectory) {
  testing::TempDirectory door;
  const fs::path place = door.path() / "league";
  fs::create_directory(place);
  kLeague.installBoard("HUB", place);
  std::string journal = std::string(league::kJournalHeader) + "\n";
  // Each game is two lines, the played line with its signed entry and then "done" with the same
  // number, so this journal ends with "done 2".
  for (int i = 1; i <= 2; ++i) {
    league::PlayedGame game{static_cast<std::int16_t>(i), false,
                            kLeague.entry("HUB", i, "Caller" + std::to_string(i), 30, 19)};
    journal += league::formatPlayedLine(game) + "\ndone " + std::to_string(i) + "\n";
  }
  writeFile(place / league::kJournalFileName, journal);

  const Ran checkpoint = run(door.path(), {"--league-checkpoint"}, place);
  EXPECT_EQ(checkpoint.status, 0) << checkpoint.error;
  EXPECT_NE(checkpoint.out.find("games 1 to 2"), std::string::npos) << checkpoint.out;
  EXPECT_TRUE(fs::exists(place / league::kCheckpointsFileName));
  EXPECT_FALSE(fs::exists(door.path() / league::kCheckpointsFileName));

  const Ran next = run(door.path(), {"--league-keygen", "--next"}, place);
  EXPECT_EQ(next.status, 0) << next.error;
  // The journal's last game is 2, so the next key signs from 3 on; the first key still covers
  // games 1 and 2.
  EXPECT_TRUE(next.out.ends_with(" from 3\n")) << "after the journal's last game: " << next.out;
  const Ran keys = run(door.path(), {"--league-key"}, place);
  EXPECT_EQ(keys.status, 0) << keys.error;
  // The line printed when the next key was made has to appear again, whole, when the board's keys
  // are listed.
  EXPECT_NE(keys.out.find(next.out), std::string::npos) << keys.out;
  EXPECT_EQ(run(door.path(), {"--league-key"}).status, 1) << "no key in the door directory";

  EXPECT_FALSE(fs::exists(door.path() / league::kDefaultKeyFileName));
}

TEST(LeagueKeygen, MakesAnOwnerOnlyKeyOnceAndPrintsOnlyThePublicHalf) {
  testing::TempDirectory door;
  Ran made = run(door.path(), {"--league-keygen"});
  EXPECT_EQ(made.status, 0) << made.error;
  const fs::path keyFile = door.path() / league::kDefaultKeyFileName;
  struct stat status {};
  ASSERT_EQ(stat(keyFile.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string secret = testing::fileContents(keyFile);
  std::optional<league::SigningKey> key = league::parseSecretKeyFile(secret);
  ASSERT_TRUE(key);
  // An exact match, so standard output has no room for the secret; the error text is searched for
  // the seed separately.
  EXPECT_EQ(made.out, "board TAG " + league::toHex(key->publicKey()) + "\n");
  EXPECT_EQ(made.error.find(league::toHex(key->seed())), std::string::npos);

  Ran again = run(door.path(), {"--league-keygen"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.error.find("not replaced"), std::string::npos) << again.error;
  // The refusal must leave the first key byte for byte, since a new one could not sign as the
  // board whose public half was already given out.
  EXPECT_EQ(testing::fileContents(keyFile), secret);
}

TEST(LeagueKeygen, NeverWritesThroughALinkLeftWhereTheKeyGoes) {
  testing::TempDirectory door;
  const fs::path elsewhere = door.path() / "elsewhere";
  // The link's target does not exist, so a check that follows links would find nothing there, and
  // a plain open for writing would create the target.
  fs::create_symlink(elsewhere, door.path() / league::kDefaultKeyFileName);
  EXPECT_EQ(run(door.path(), {"--league-keygen"}).status, 1);
  EXPECT_FALSE(fs::exists(elsewhere));
}

// Two installed boards, HUB and NODE1, and a directory for the packets passed between them. NODE2
// is in the league but has no directory here; its entries can only arrive in a packet.
class LeagueBoardsTest : public ::testing::Test {
 protected:
  LeagueBoardsTest() {
    kLeague.installBoard("HUB", hub.path());
    kLeague.installBoard("NODE1", node1.path());
  }

  // Entries that NODE1 has signed, as its journal keeps them.
  void journalOnNode1(int games) {
    // Replaces the whole journal with games numbered from 1 without a gap; game 2, for example, is
    // Caller2's and is followed by "done 2".
    std::string text = std::string(league::kJournalHeader) + "\n";
    for (int i = 1; i <= games; ++i) {
      league::PlayedGame game{static_cast<std::int16_t>(i), false,
                              kLeague.entry("NODE1", i, "Caller" + std::to_string(i), 30, 19)};
      text += league::formatPlayedLine(game) + "\ndone " + std::to_string(i) + "\n";
    }
    writeFile(node1.path() / league::kJournalFileName, text);
  }

  std::string store(const testing::TempDirectory& door) const {
    return testing::fileContents(door.path() / league::kStoreFileName);
  }
  std::string log(const testing::TempDirectory& door) const {
    return testing::fileContents(door.path() / "bbs.log");
  }

  testing::TempDirectory hub;
  testing::TempDirectory node1;
  testing::TempDirectory inbound;
};

TEST_F(LeagueBoardsTest, APacketCarriesTheJournalToAnotherBoardsTable) {
  journalOnNode1(3);
  const fs::path packet = inbound.path() / "node1.gxl";
  Ran exported = run(node1.path(), {"--league-export=" + packet.string()});
  ASSERT_EQ(exported.status, 0) << exported.error;
  Ran imported = run(hub.path(), {"--league-import", packet.string()});
  EXPECT_EQ(imported.status, 0) << imported.error;
  EXPECT_NE(imported.out.find("3 new, 0 known, 0 rejected"), std::string::npos) << imported.out;
  // Again: all duplicates, nothing changes.
  const std::string first = store(hub);
  // The packet is named twice in one command, so duplicates come both from the store and from
  // within the same import; neither is an error.
  EXPECT_EQ(run(hub.path(), {"--league-import", packet.string(), packet.string()}).status, 0);
  EXPECT_EQ(store(hub), first);
  // And back: the board that played the games has the same table.
  const fs::path back = inbound.path() / "hub.gxl";
  ASSERT_EQ(run(hub.path(), {"--league-export=" + back.string()}).status, 0);
  ASSERT_EQ(run(node1.path(), {"--league-import", back.string()}).status, 0);
  Ran hubTable = run(hub.path(), {"--league-table"});
  // NODE1 has its games from its journal and gets them back from HUB's packet; equal tables show
  // that they are not counted twice.
  EXPECT_EQ(hubTable.out, run(node1.path(), {"--league-table"}).out);
  EXPECT_NE(hubTable.out.find("NODE1            Caller1"), std::string::npos) << hubTable.out;
}

// A sysop's job may run as another user than the door: a score file it made would be
// one the door cannot write. Only a recorded game makes one.
TEST_F(LeagueBoardsTest, SysopsCommandsOnALeagueBoardCreateNoScoreFile) {
  journalOnNode1(3);
  const fs::path scoreFile = node1.path() / "gaxscore.dat";
  Ran table = run(node1.path(), {"--league-table"});
  EXPECT_EQ(table.status, 0) << table.error;
  EXPECT_NE(table.out.find("NODE1            Caller1"), std::string::npos) << table.out;
  const fs::path packet = inbound.path() / "out.gxl";
  const fs::path forHub = inbound.path() / "for-hub.gxl";
  // The order matters: the export for HUB writes the packet that HUB's import reads two commands
  // later. The board is held by reference, so its temporary directory is not copied.
  const struct {
    const testing::TempDirectory& board;
    std::vector<std::string> arguments;
  } commands[] = {
      {node1, {"--league-export=" + packet.string()}},
      {node1, {"--league-export=" + forHub.string(), "--for=HUB"}},
      {node1, {"--league-checkpoint"}},
      {node1, {"--league-key"}},
      {hub, {"--league-import", forHub.string()}},
      {hub, {"--league-table"}},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.arguments.front());
    const Ran ran = run(command.board.path(), command.arguments);
    EXPECT_EQ(ran.status, 0) << ran.error;
  }
  // Shows that the import really brought the games over, so the missing score file is not just the
  // result of commands that did nothing.
  EXPECT_NE(run(hub.path(), {"--league-table"}).out.find("NODE1            Caller1"),
            std::string::npos);
  for (const char* bulletin : {"--bulletin=ansi", "--bulletin=json"}) {
    const frontend::BulletinRun shown = frontend::runBulletinCommand(
        frontend::parseCommandLine({bulletin, "--league"}), node1.path());
    EXPECT_EQ(shown.exitStatus, 0) << bulletin;
    EXPECT_NE(shown.standardOutput.find("Caller1"), std::string::npos) << bulletin;
  }
  EXPECT_FALSE(fs::exists(scoreFile));
  EXPECT_FALSE(fs::exists(hub.path() / "gaxscore.dat"));
}

TEST_F(LeagueBoardsTest, WhatIsNotAPacketIsRefusedAndTheStoreStaysAsItWas) {
  journalOnNode1(2);
  const fs::path good = inbound.path() / "good.gxl";
  ASSERT_EQ(run(node1.path(), {"--league-export=" + good.string()}).status, 0);
  // Fills the store first, so that each refusal below can be checked against real contents.
  ASSERT_EQ(run(hub.path(), {"--league-import", good.string()}).status, 0);
  const std::string before = store(hub);
  const std::string packet = testing::fileContents(good);

  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const fs::path huge = inbound.path() / "huge.gxl";
  { std::ofstream(huge) << league::kPacketHeader << "\n"; }
  // The stream is closed by the end of its block, so the header is on disk before the file is
  // stretched. It opens like a real packet, and the log must give its size as the reason.
  fs::resize_file(huge, 100u * 1024 * 1024);  // 100 MB, most of it a hole
  // Cut within the last line, without its end line, random bytes, nothing at all, and a complete
  // packet with a line after its end.
  const std::vector<std::pair<std::string, std::string>> junk = {
      {"cut.gxl", packet.substr(0, packet.size() - 5)},
      {"noend.gxl", packet.substr(0, packet.rfind("end "))},
      {"noise.gxl", noise},
      {"empty.gxl", ""},
      {"extra.gxl", packet + "entry more\n"},
  };
  std::vector<std::string> files;
  for (const auto& [name, bytes] : junk) {
    writeFile(inbound.path() / name, bytes);
    files.push_back((inbound.path() / name).string());
  }
  files.push_back(huge.string());
  // Never created: a file that cannot be read is refused in the same words as a damaged one.
  files.push_back((inbound.path() / "missing.gxl").string());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Ran ran = run(hub.path(), {"--league-import", file});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.error.find(fs::path(file).filename().string()), std::string::npos) << ran.error;
    EXPECT_NE(ran.error.find("refused"), std::string::npos) << ran.error;
    EXPECT_EQ(store(hub), before);
  }
  EXPECT_NE(log(hub).find("larger than"), std::string::npos);
}

TEST_F(LeagueBoardsTest, RejectedEntriesAreNamedInTheLogAndTheRestIsMerged) {
  // Two good entries, one in NODE1's name signed with a key from outside the league, and two
  // validly signed but different results for NODE1's sequence 3.
  std::vector<league::EntryLine> entries = {
      kLeague.entry("NODE1", 1, "Carol"),
      testing::TestLeague::signedBy(kLeague.plainEntry("NODE1", 2, "Mallory", 49, 0),
                                    testing::TestLeague::outsiderKey()),
      kLeague.entry("NODE2", 1, "Erin"),
      kLeague.entry("NODE1", 3, "Carol", 40, 9),
      kLeague.entry("NODE1", 3, "Carol", 41, 8),
  };
  const fs::path packet = inbound.path() / "mixed.gxl";
  writeFile(packet, league::formatPacket(entries));
  Ran ran = run(hub.path(), {"--league-import", packet.string()});
  // A status of its own, apart from the 1 of a refused packet: the packet was read and its good
  // entries kept.
  EXPECT_EQ(ran.status, frontend::kSomeEntriesRejected) << ran.error;
  EXPECT_NE(log(hub).find("League: packet \"mixed.gxl\": entry NODE1 2 rejected: bad signature"),
            std::string::npos)
      << log(hub);
  EXPECT_NE(log(hub).find("board NODE1 signed two different entries for sequence 3"),
            std::string::npos)
      << log(hub);
  const std::string table = run(hub.path(), {"--league-table"}).out;
  // Three of the entries are Carol's, one for sequence 1 and two for sequence 3, yet the number
  // after the name is 1.
  EXPECT_NE(table.find("NODE1            Carol                  1"), std::string::npos) << table;
  EXPECT_NE(table.find("Erin"), std::string::npos) << table;
  EXPECT_EQ(table.find("Mallory"), std::string::npos) << table;
}

TEST_F(LeagueBoardsTest, CommandsOfABoardWithoutALeagueSaySo) {
  testing::TempDirectory plain;
  Ran ran = run(plain.path(), {"--league-table"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.error.find("gaxleague.cfg is missing"), std::string::npos) << ran.error;
  // Both lines lack their file, but still parse as league commands that carry an error, so run()
  // gets a command to run and its status is 1.
  EXPECT_EQ(run(plain.path(), {"--league-import"}).status, 1);
  EXPECT_EQ(run(plain.path(), {"--league-export="}).status, 1);
  // Without a league option there is no command at all, so this one is checked on the parser and
  // not through run().
  EXPECT_FALSE(frontend::parseCommandLine({"-QBBS", "node1"}).leagueCommand);
}

}  // namespace
}  // namespace gax
