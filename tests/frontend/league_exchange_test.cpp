// Boards that exchange what the other lacks through the sysop's commands: exports for
// one peer by its last summary, exports split into packets of the largest size, the
// summaries an import keeps or refuses, and a board's next key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "frontend/command_line.h"
#include "frontend/league_command.h"
#include "league/journal.h"
#include "league/league_board.h"
#include "league/league_checkpoint.h"
#include "league/league_files.h"
#include "league/league_packet.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using league::EntryLine;

const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});

struct Ran {
  int status = 0;
  std::string out;
  std::string error;
};

Ran run(const fs::path& door, const std::vector<std::string>& arguments) {
  testing::FakeClock clock;
  Ran ran;
  std::optional<frontend::LeagueCommand> command =
      frontend::parseCommandLine(arguments).leagueCommand;
  EXPECT_TRUE(command);
  if (!command) return ran;
  ran.status = frontend::runLeagueCommand(*command, door, clock,
                                          {[&](const std::string& text) { ran.out += text; },
                                           [&](const std::string& text) { ran.error += text; }});
  return ran;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

league::ParsedPacket packetAt(const fs::path& path) {
  league::ParsedPacket parsed = league::parsePacket(testing::fileContents(path));
  EXPECT_TRUE(parsed.entries) << path << ": " << parsed.error;
  return parsed;
}

class LeagueExchangeTest : public ::testing::Test {
 protected:
  LeagueExchangeTest() {
    kLeague.installBoard("HUB", hub.path());
    kLeague.installBoard("NODE1", node1.path());
  }

  // NODE1's journal with games 1..games, as its recordings leave it.
  void journalOnNode1(int games, const league::SigningKey* key = nullptr) {
    std::string text = std::string(league::kJournalHeader) + "\n";
    for (int i = 1; i <= games; ++i) {
      league::LeagueEntry entry = kLeague.plainEntry("NODE1", i, "Caller" + std::to_string(i));
      EntryLine line = testing::TestLeague::signedBy(
          entry, key != nullptr && i == games ? *key : kLeague.key("NODE1"));
      text += league::formatPlayedLine({static_cast<std::int16_t>(i), false, line}) + "\ndone " +
              std::to_string(i) + "\n";
    }
    std::ofstream(node1.path() / league::kJournalFileName, std::ios::binary) << text;
  }

  // An export for `peer`: the packets it printed, each read.
  std::vector<league::ParsedPacket> exportFor(const testing::TempDirectory& from,
                                              const std::string& peer, const std::string& name) {
    Ran ran =
        run(from.path(), {"--league-export=" + (inbound.path() / name).string(), "--for=" + peer});
    EXPECT_EQ(ran.status, 0) << ran.error;
    std::vector<league::ParsedPacket> packets;
    for (const std::string& path : linesOf(ran.out)) packets.push_back(packetAt(path));
    return packets;
  }

  std::string log(const testing::TempDirectory& door) const {
    return testing::fileContents(door.path() / "bbs.log");
  }

  testing::TempDirectory hub;
  testing::TempDirectory node1;
  testing::TempDirectory inbound;
};

TEST_F(LeagueExchangeTest, AnExportForAPeerHoldsOnlyWhatItsLastSummaryLacks) {
  journalOnNode1(3);
  // No summary from the hub yet: everything.
  std::vector<league::ParsedPacket> first = exportFor(node1, "HUB", "node1.gxl");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].entries->size(), 3u);
  ASSERT_TRUE(first[0].summary);
  EXPECT_EQ(first[0].summary->from, "NODE1");
  ASSERT_EQ(run(hub.path(), {"--league-import", (inbound.path() / "node1.gxl").string()}).status,
            0);
  // The hub knows NODE1 holds its own three: nothing to send, but a packet with the
  // hub's summary all the same.
  std::vector<league::ParsedPacket> back = exportFor(hub, "NODE1", "hub.gxl");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].entries->empty());
  ASSERT_EQ(run(node1.path(), {"--league-import", (inbound.path() / "hub.gxl").string()}).status,
            0);
  journalOnNode1(5);
  std::vector<league::ParsedPacket> next = exportFor(node1, "HUB", "node1.gxl");
  ASSERT_EQ(next[0].entries->size(), 2u);
  EXPECT_EQ(next[0].entries->front().entry.sequence, 4u);
  // An export for everyone is of version 1, for boards that have not moved on.
  Ran all = run(node1.path(), {"--league-export=" + (inbound.path() / "all.gxl").string()});
  ASSERT_EQ(all.status, 0) << all.error;
  league::ParsedPacket everything = packetAt(inbound.path() / "all.gxl");
  EXPECT_FALSE(everything.summary);
  EXPECT_EQ(everything.entries->size(), 5u);
  EXPECT_TRUE(testing::fileContents(inbound.path() / "all.gxl").starts_with("GAX-LEAGUE 1\n"));
}

TEST_F(LeagueExchangeTest, ALargeExportIsSplitIntoPacketsOfTheLargestSize) {
  std::vector<EntryLine> many;
  for (std::uint64_t sequence = 1; sequence <= 7000; ++sequence) {
    many.push_back(kLeague.entry("NODE2", sequence, "Caller" + std::to_string(sequence % 50)));
  }
  const fs::path arrived = inbound.path() / "arrived.gxl";
  std::ofstream(arrived, std::ios::binary) << league::formatPacket(many);
  ASSERT_EQ(run(hub.path(), {"--league-import", arrived.string()}).status, 0);
  Ran ran = run(hub.path(),
                {"--league-export=" + (inbound.path() / "to-node1.gxl").string(), "--for=NODE1"});
  ASSERT_EQ(ran.status, 0) << ran.error;
  const std::vector<std::string> paths = linesOf(ran.out);
  ASSERT_GE(paths.size(), 2u) << ran.out;
  std::size_t entries = 0;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string expected =
        (inbound.path() / (index == 0 ? std::string("to-node1.gxl")
                                      : "to-node1-" + std::to_string(index + 1) + ".gxl"))
            .string();
    EXPECT_EQ(paths[index], expected);
    EXPECT_LE(fs::file_size(paths[index]), league::kLargestPacketWritten);
    entries += packetAt(paths[index]).entries->size();
  }
  EXPECT_EQ(entries, many.size());
  // The parts in any order make the same table.
  std::vector<std::string> import{"--league-import"};
  import.insert(import.end(), paths.rbegin(), paths.rend());
  ASSERT_EQ(run(node1.path(), import).status, 0);
  EXPECT_EQ(run(node1.path(), {"--league-table"}).out, run(hub.path(), {"--league-table"}).out);
}

TEST_F(LeagueExchangeTest, SummariesFromOutsideTheRosterOrNotSignedByItAreRefusedAndLogged) {
  const std::vector<EntryLine> entries = {kLeague.entry("NODE1", 1)};
  const struct {
    const char* name;
    std::string from;
    const league::SigningKey& key;
    const char* logged;
  } cases[] = {
      {"stranger.gxl", "NODE9", testing::TestLeague::outsiderKey(), "not on the roster"},
      {"forged.gxl", "NODE1", testing::TestLeague::outsiderKey(), "none of its keys signed"},
  };
  for (const auto& c : cases) {
    league::SignedSummary summary{c.from, 1'700'000'000, {}, {}};
    league::signSummary(summary, c.key);
    const fs::path packet = inbound.path() / c.name;
    std::ofstream(packet, std::ios::binary) << league::formatSummaryPacket(summary, entries);
    Ran ran = run(hub.path(), {"--league-import", packet.string()});
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.error;
    EXPECT_NE(ran.error.find("summary refused"), std::string::npos) << ran.error;
    EXPECT_NE(log(hub).find("League: packet \"" + std::string(c.name) + "\": summary refused: "),
              std::string::npos)
        << log(hub);
    EXPECT_NE(log(hub).find(c.logged), std::string::npos) << log(hub);
  }
  // No summary was kept: an export for NODE1 still holds everything.
  EXPECT_FALSE(fs::exists(hub.path() / league::kPeersFileName));
  EXPECT_EQ(exportFor(hub, "NODE1", "again.gxl")[0].entries->size(), 1u);
  EXPECT_EQ(run(hub.path(), {"--league-export=x.gxl", "--for=NODE9"}).status, 1);
  EXPECT_EQ(run(hub.path(), {"--league-export=x.gxl", "--for=HUB"}).status, 1);
}

// A board replaces its key: the next key signs its games at once, the hub refuses them
// until the roster names the key, and takes them when they come again afterwards.
TEST_F(LeagueExchangeTest, ANextKeySignsFromTheNextGameAndCountsOnceTheRosterHasIt) {
  journalOnNode1(3);
  Ran shown = run(node1.path(), {"--league-key"});
  ASSERT_EQ(shown.status, 0) << shown.error;
  EXPECT_EQ(shown.out, "board NODE1 " + league::toHex(kLeague.key("NODE1").publicKey()) + "\n");
  Ran again = run(node1.path(), {"--league-keygen"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.error.find("--next"), std::string::npos) << again.error;

  Ran next = run(node1.path(), {"--league-keygen", "--next"});
  ASSERT_EQ(next.status, 0) << next.error;
  const std::vector<std::string> line = linesOf(next.out);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_TRUE(line[0].starts_with("board NODE1 ")) << line[0];
  EXPECT_TRUE(line[0].ends_with(" from 4")) << line[0];
  EXPECT_EQ(linesOf(run(node1.path(), {"--league-key"}).out),
            (std::vector<std::string>{linesOf(shown.out)[0], line[0]}));
  std::optional<league::LeagueBoard> board = league::loadLeagueBoard(node1.path()).board;
  ASSERT_TRUE(board);
  EXPECT_FALSE(board->keyOnRoster);
  EXPECT_EQ(board->keyFrom, 4u);

  // Game 4, signed with the next key.
  journalOnNode1(4, &board->key);
  std::vector<league::ParsedPacket> sent = exportFor(node1, "HUB", "node1.gxl");
  const fs::path packet = inbound.path() / "node1.gxl";
  Ran refused = run(hub.path(), {"--league-import", packet.string()});
  EXPECT_EQ(refused.status, frontend::kSomeEntriesRejected) << refused.out;
  EXPECT_EQ(run(hub.path(), {"--league-table"}).out.find("Caller4"), std::string::npos);
  // NODE1's own table leaves it out too until its roster has the key, and keeps the rest.
  EXPECT_EQ(run(node1.path(), {"--league-table"}).out, run(hub.path(), {"--league-table"}).out);

  // The coordinator's new roster, on both boards.
  for (const testing::TempDirectory* door : {&hub, &node1}) {
    std::ofstream(door->path() / league::kConfigFileName, std::ios::app) << line[0] << "\n";
  }
  // The hub's summary lacks game 4, so the next export carries it again.
  ASSERT_EQ(
      run(hub.path(), {"--league-export=" + (inbound.path() / "hub.gxl").string(), "--for=NODE1"})
          .status,
      0);
  ASSERT_EQ(run(node1.path(), {"--league-import", (inbound.path() / "hub.gxl").string()}).status,
            0);
  std::vector<league::ParsedPacket> resent = exportFor(node1, "HUB", "node1.gxl");
  ASSERT_EQ(resent[0].entries->size(), 1u);
  EXPECT_EQ(resent[0].entries->front().entry.sequence, 4u);
  EXPECT_EQ(run(hub.path(), {"--league-import", packet.string()}).status, 0);
  const std::string table = run(hub.path(), {"--league-table"}).out;
  for (const char* caller : {"Caller1", "Caller3", "Caller4"}) {
    EXPECT_NE(table.find(caller), std::string::npos) << caller << "\n" << table;
  }
  EXPECT_EQ(run(node1.path(), {"--league-table"}).out, table);
}

// Imports into a store that holds entries already know them by their keys alone: a
// second entry for a sequence is a conflict, one already held is known, wherever in
// the store's batches the first one is.
TEST_F(LeagueExchangeTest, ImportsIntoAStoreKnowWhatItHoldsAndWhatConflicts) {
  const fs::path first = inbound.path() / "first.gxl";
  const fs::path second = inbound.path() / "second.gxl";
  std::ofstream(first, std::ios::binary)
      << league::formatPacket({kLeague.entry("NODE2", 1, "Erin"), kLeague.entry("NODE2", 2)});
  ASSERT_EQ(run(hub.path(), {"--league-import", first.string()}).status, 0);
  std::ofstream(second, std::ios::binary)
      << league::formatPacket({kLeague.entry("NODE2", 3), kLeague.entry("NODE2", 4)});
  ASSERT_EQ(run(hub.path(), {"--league-import", second.string()}).status, 0);
  const fs::path third = inbound.path() / "third.gxl";
  std::ofstream(third, std::ios::binary)
      << league::formatPacket({kLeague.entry("NODE2", 1, "Erin"), kLeague.entry("NODE2", 4, "Eve"),
                               kLeague.entry("NODE2", 5)});
  Ran ran = run(hub.path(), {"--league-import", third.string()});
  EXPECT_EQ(ran.status, frontend::kSomeEntriesRejected) << ran.out;
  EXPECT_NE(ran.out.find("2 new, 1 known, 0 rejected, 1 signed twice"), std::string::npos)
      << ran.out;
  EXPECT_NE(log(hub).find("board NODE2 signed two different entries for sequence 4"),
            std::string::npos)
      << log(hub);
  const std::string table = run(hub.path(), {"--league-table"}).out;
  EXPECT_EQ(table.find("Eve"), std::string::npos) << table;
  EXPECT_NE(table.find("Erin"), std::string::npos) << table;
}

// A board joining late gets the checkpoint of NODE1's games and only the games after it,
// and shows the table of the board that has them all; a checkpoint that does not match
// the entries a board holds is refused and logged.
TEST_F(LeagueExchangeTest, ALateJoinerGetsACheckpointInsteadOfTheHistory) {
  journalOnNode1(6);
  Ran signedCheckpoint = run(node1.path(), {"--league-checkpoint"});
  ASSERT_EQ(signedCheckpoint.status, 0) << signedCheckpoint.error;
  EXPECT_NE(signedCheckpoint.out.find("games 1 to 6"), std::string::npos) << signedCheckpoint.out;
  journalOnNode1(8);
  std::vector<league::ParsedPacket> sent = exportFor(node1, "HUB", "node1.gxl");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].checkpoints.size(), 1u);
  EXPECT_EQ(sent[0].checkpoints[0].upTo, 6u);
  ASSERT_EQ(sent[0].entries->size(), 2u);
  EXPECT_EQ(sent[0].entries->front().entry.sequence, 7u);
  ASSERT_EQ(run(hub.path(), {"--league-import", (inbound.path() / "node1.gxl").string()}).status,
            0);
  EXPECT_EQ(run(hub.path(), {"--league-table"}).out, run(node1.path(), {"--league-table"}).out);
  // The hub says it holds NODE1 1..8: the next export for it carries neither.
  ASSERT_EQ(
      run(hub.path(), {"--league-export=" + (inbound.path() / "hub.gxl").string(), "--for=NODE1"})
          .status,
      0);
  ASSERT_EQ(run(node1.path(), {"--league-import", (inbound.path() / "hub.gxl").string()}).status,
            0);
  std::vector<league::ParsedPacket> next = exportFor(node1, "HUB", "node1.gxl");
  EXPECT_TRUE(next[0].checkpoints.empty());
  EXPECT_TRUE(next[0].entries->empty());

  // NODE2 holds NODE1's games 1..3 and gets a checkpoint, signed by NODE1, of other games.
  testing::TempDirectory node2;
  kLeague.installBoard("NODE2", node2.path());
  std::vector<EntryLine> held;
  for (int i = 1; i <= 3; ++i)
    held.push_back(kLeague.entry("NODE1", i, "Caller" + std::to_string(i)));
  const fs::path first = inbound.path() / "first.gxl";
  std::ofstream(first, std::ios::binary) << league::formatPacket(held);
  ASSERT_EQ(run(node2.path(), {"--league-import", first.string()}).status, 0);
  std::vector<EntryLine> other;
  for (int i = 1; i <= 3; ++i) other.push_back(kLeague.entry("NODE1", i, "Mallory"));
  std::optional<league::Checkpoint> lie =
      league::makeCheckpoint(other, kLeague.league(), "NODE1", kLeague.key("NODE1"));
  league::SignedSummary summary{"HUB", 1, {}, {}};
  league::signSummary(summary, kLeague.key("HUB"));
  const fs::path lying = inbound.path() / "lying.gxl";
  std::ofstream(lying, std::ios::binary) << league::formatSummaryPacket(summary, {}, {*lie});
  const std::string before = run(node2.path(), {"--league-table"}).out;
  Ran refused = run(node2.path(), {"--league-import", lying.string()});
  EXPECT_EQ(refused.status, frontend::kSomeEntriesRejected) << refused.error;
  EXPECT_NE(log(node2).find("League: packet \"lying.gxl\": checkpoint refused: the checkpoint of "
                            "board NODE1 to 3 does not match the entries held"),
            std::string::npos)
      << log(node2);
  EXPECT_EQ(run(node2.path(), {"--league-table"}).out, before);
  EXPECT_FALSE(fs::exists(node2.path() / league::kCheckpointsFileName));
}

// Once every peer's summary shows it holds what a checkpoint covers, the store drops
// those entries: the table stays as it was, and the entries arriving again are known.
TEST_F(LeagueExchangeTest, EntriesACheckpointCoversAreDroppedOnceEveryPeerHoldsThem) {
  journalOnNode1(6);
  const fs::path all = inbound.path() / "all.gxl";
  ASSERT_EQ(run(node1.path(), {"--league-export=" + all.string()}).status, 0);
  ASSERT_EQ(run(hub.path(), {"--league-import", all.string()}).status, 0);
  const std::string table = run(hub.path(), {"--league-table"}).out;
  const std::string storeBefore = testing::fileContents(hub.path() / league::kStoreFileName);
  ASSERT_EQ(run(node1.path(), {"--league-checkpoint"}).status, 0);
  std::vector<league::ParsedPacket> sent = exportFor(node1, "HUB", "node1.gxl");
  ASSERT_EQ(sent[0].checkpoints.size(), 1u);
  ASSERT_EQ(run(hub.path(), {"--league-import", (inbound.path() / "node1.gxl").string()}).status,
            0);
  EXPECT_NE(log(hub).find("6 entries that checkpoints cover and every peer holds are dropped"),
            std::string::npos)
      << log(hub);
  EXPECT_LT(testing::fileContents(hub.path() / league::kStoreFileName).size(),
            storeBefore.size() / 2);
  EXPECT_EQ(run(hub.path(), {"--league-table"}).out, table);
  Ran again = run(hub.path(), {"--league-import", all.string()});
  EXPECT_EQ(again.status, 0) << again.error;
  EXPECT_NE(again.out.find("0 new, 6 known"), std::string::npos) << again.out;
  EXPECT_EQ(run(hub.path(), {"--league-table"}).out, table);
}

// A summary that claims more than its board holds costs only that board, until a
// truthful one comes; one that claims less brings entries again, which change nothing.
TEST_F(LeagueExchangeTest, ASummaryThatClaimsMoreOrLessLosesNothingForAnyoneElse) {
  std::vector<EntryLine> hubGames;
  for (int i = 1; i <= 4; ++i) hubGames.push_back(kLeague.entry("HUB", i, "Hubcaller"));
  const fs::path games = inbound.path() / "games.gxl";
  std::ofstream(games, std::ios::binary) << league::formatPacket(hubGames);
  ASSERT_EQ(run(hub.path(), {"--league-import", games.string()}).status, 0);
  auto summaryFromNode1 = [&](std::uint64_t hubUpTo, std::int64_t time, const char* name) {
    league::SignedSummary summary{"NODE1", time, {}, {}};
    summary.summary.boards["HUB"].upTo = hubUpTo;
    league::signSummary(summary, kLeague.key("NODE1"));
    const fs::path packet = inbound.path() / name;
    std::ofstream(packet, std::ios::binary) << league::formatSummaryPacket(summary, {});
    return run(hub.path(), {"--league-import", packet.string()});
  };
  // NODE1 claims all of HUB's games and more, holding none.
  ASSERT_EQ(summaryFromNode1(100, 10, "more.gxl").status, 0);
  EXPECT_TRUE(exportFor(hub, "NODE1", "to-node1.gxl")[0].entries->empty());
  // NODE2 is told nothing by it: it has no summary, and gets everything.
  EXPECT_EQ(exportFor(hub, "NODE2", "to-node2.gxl")[0].entries->size(), 4u);
  // Its next summary tells the truth, and the next export holds what it lacks.
  ASSERT_EQ(summaryFromNode1(0, 20, "truth.gxl").status, 0);
  EXPECT_EQ(exportFor(hub, "NODE1", "to-node1.gxl")[0].entries->size(), 4u);
  ASSERT_EQ(
      run(node1.path(), {"--league-import", (inbound.path() / "to-node1.gxl").string()}).status, 0);
  const std::string table = run(node1.path(), {"--league-table"}).out;
  EXPECT_NE(table.find("Hubcaller"), std::string::npos) << table;
  // An older summary arriving late is not kept over the newer one.
  ASSERT_EQ(summaryFromNode1(100, 15, "late.gxl").status, 0);
  EXPECT_EQ(exportFor(hub, "NODE1", "to-node1.gxl")[0].entries->size(), 4u);
  // Claiming less: NODE1 is sent the four again, and they change nothing there.
  Ran again = run(node1.path(), {"--league-import", (inbound.path() / "to-node1.gxl").string()});
  EXPECT_NE(again.out.find("0 new, 4 known"), std::string::npos) << again.out;
  EXPECT_EQ(run(node1.path(), {"--league-table"}).out, table);
}

}  // namespace
}  // namespace gax
