// Checkpoints against the entries they cover: the same table from either, byte for
// byte; what a checkpoint must be to be taken, and the lines it is carried in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "league/league_checkpoint.h"
#include "league/league_checkpoints_file.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_table.h"

namespace gax {
namespace {

using league::EntryLine;

// The tests share this one league. Its three names are also the ones randomEntries loops over, and
// NODE9 is left off so that a later test can use it as a stranger.
const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});

// Random games of every board, some of callers from another board, some ties.
std::vector<EntryLine> randomEntries(unsigned seed, std::uint64_t perBoard) {
  // The generator is seeded by the caller, so one test can ask for different games under the same
  // sequence numbers by changing only the seed.
  std::mt19937 random(seed);
  std::vector<EntryLine> entries;
  for (const std::string board : {"HUB", "NODE1", "NODE2"}) {
    for (std::uint64_t sequence = 1; sequence <= perBoard; ++sequence) {
      const int caller = static_cast<int>(random() % 40);
      // The caller's number is at most 39, so the divisor 50 - caller is at least 11, never zero,
      // and the two numbers add up to at most 49: a caller with 30 leaves 0 to 19 for the other.
      // C++ does not fix which random() call among the arguments runs first, so a seed need not
      // give the same games everywhere; the tests compare results with each other, not with fixed
      // tables.
      league::LeagueEntry entry =
          kLeague.plainEntry(board, sequence, "c" + std::to_string(random() % 6), caller,
                             static_cast<int>(random() % static_cast<unsigned>(50 - caller)));
      // The home board picked here always differs from the entry's own board. It has to be set
      // before the signing on the next line, which must see the finished entry.
      if (random() % 4 == 0) entry.homeBoard = board == "HUB" ? "NODE2" : "HUB";
      entries.push_back(testing::TestLeague::signedBy(entry, kLeague.key(board)));
    }
  }
  league::putInSetOrder(entries);
  return entries;
}

// Both sides of a comparison get the same title, so two texts can differ only through their rows.
std::string table(const std::vector<league::LeagueRow>& rows) {
  return league::formatLeagueTable("L", rows);
}

TEST(LeagueCheckpoint, GivesTheTableOfTheEntriesItCoversByteForByte) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const std::vector<EntryLine> entries = randomEntries(seed, 30);
    const std::string expected = table(league::leagueTable(entries));
    // NODE1's checkpoint of its games 1..30, and the entries of the others.
    std::optional<league::Checkpoint> checkpoint =
        league::makeCheckpoint(entries, kLeague.league(), "NODE1", kLeague.key("NODE1"));
    ASSERT_TRUE(checkpoint);
    // Every board has sequences 1 to 30 without a gap, so the checkpoint reaches the last one.
    EXPECT_EQ(checkpoint->upTo, 30u);
    // An empty result means accepted; otherwise it holds the reason. The question is put with
    // HUB's configuration, so a board other than the signer does the judging.
    EXPECT_FALSE(league::whyCheckpointRefused(*checkpoint, kLeague.config("HUB")));
    std::vector<EntryLine> others;
    // Of the 90 entries 60 remain, still in set order, so NODE1's games can reach the table only
    // through the checkpoint.
    for (const EntryLine& entry : entries) {
      if (entry.entry.board != "NODE1") others.push_back(entry);
    }
    EXPECT_EQ(table(league::leagueTable(others, {*checkpoint})), expected) << seed;
    // Holding the entries as well changes nothing.
    EXPECT_EQ(table(league::leagueTable(entries, {*checkpoint})), expected) << seed;
  }
}

// With 1, 2 and 4 held, the checkpoint stops at 2. A second, different entry for 2 pulls it back
// to 1, and a board without entries gets no checkpoint at all.
TEST(LeagueCheckpoint, EndsBeforeAGapOrASequenceSignedTwice) {
  std::vector<EntryLine> entries = {kLeague.entry("NODE1", 1), kLeague.entry("NODE1", 2),
                                    kLeague.entry("NODE1", 4)};
  league::putInSetOrder(entries);
  EXPECT_EQ(league::makeCheckpoint(entries, kLeague.league(), "NODE1", kLeague.key("NODE1"))->upTo,
            2u);
  entries.push_back(kLeague.entry("NODE1", 2, "Other"));
  league::putInSetOrder(entries);
  EXPECT_EQ(league::makeCheckpoint(entries, kLeague.league(), "NODE1", kLeague.key("NODE1"))->upTo,
            1u);
  EXPECT_FALSE(league::makeCheckpoint(entries, kLeague.league(), "NODE2", kLeague.key("NODE2")));
}

TEST(LeagueCheckpoint, OneThatDoesNotMatchTheEntriesHeldOrItsKeyIsRefused) {
  const std::vector<EntryLine> entries = randomEntries(3, 5);
  std::vector<league::HeldKey> keys;
  for (const EntryLine& entry : entries) keys.push_back(league::keyOf(entry));
  // The keys are put in sorted order before admitCheckpoint gets them as the entries this board
  // holds.
  std::sort(keys.begin(), keys.end());
  const league::LeagueConfig config = kLeague.config("HUB");
  const league::Checkpoint good =
      *league::makeCheckpoint(entries, kLeague.league(), "NODE1", kLeague.key("NODE1"));

  // The same board's checkpoint of other games with the same numbers.
  std::vector<EntryLine> other = randomEntries(4, 5);
  // Properly signed and also ending at 5, so only its digest can give it away.
  league::Checkpoint mismatching =
      *league::makeCheckpoint(other, kLeague.league(), "NODE1", kLeague.key("NODE1"));
  league::Checkpoint forged = good;
  // The copy keeps the signature made over the old rows.
  forged.rows.front().wins += 1;
  league::Checkpoint byAnother =
      *league::makeCheckpoint(entries, kLeague.league(), "NODE1", kLeague.key("NODE2"));
  league::Checkpoint stranger = good;
  // The signature still dates from NODE1, yet the reason expected is the roster, not the key.
  stranger.board = "NODE9";
  const struct {
    const char* what;
    const league::Checkpoint& checkpoint;
    const char* mentions;
  } cases[] = {{"digest of other entries", mismatching, "does not match the entries held"},
               {"a row changed after signing", forged, "not signed by its key"},
               {"signed by another board", byAnother, "not signed by its key"},
               {"a board off the roster", stranger, "not on the roster"}};
  for (const auto& c : cases) {
    // Fresh state for each case, so a refusal can be seen to leave both the held checkpoints and
    // the flag untouched.
    league::HeldCheckpoints held;
    bool changed = false;
    std::optional<std::string> why =
        league::admitCheckpoint(held, c.checkpoint, config, keys, changed);
    ASSERT_TRUE(why) << c.what;
    EXPECT_NE(why->find(c.mentions), std::string::npos) << c.what << ": " << *why;
    EXPECT_TRUE(held.empty()) << c.what;
    EXPECT_FALSE(changed) << c.what;
  }
  league::HeldCheckpoints held;
  bool changed = false;
  // The same configuration and keys accept the unaltered checkpoint, so the refusals above come
  // from the checkpoints themselves.
  EXPECT_FALSE(league::admitCheckpoint(held, good, config, keys, changed));
  EXPECT_TRUE(changed);
  // A board that does not hold the entries takes it on its board's signature.
  league::HeldCheckpoints late;
  EXPECT_FALSE(league::admitCheckpoint(late, mismatching, config, {}, changed));
}

TEST(LeagueCheckpoint, TravelsInPacketsAndTheFileOfCheckpoints) {
  const std::vector<EntryLine> entries = randomEntries(5, 8);
  const league::Checkpoint checkpoint =
      *league::makeCheckpoint(entries, kLeague.league(), "NODE2", kLeague.key("NODE2"));
  league::SignedSummary summary{"HUB", 1'700'000'000, league::summaryOf(entries), {}};
  // Signed once the summary is filled in, and before it is formatted into a packet.
  league::signSummary(summary, kLeague.key("HUB"));
  const std::vector<EntryLine> one = {entries.front()};
  league::ParsedPacket parsed =
      league::parsePacket(league::formatSummaryPacket(summary, one, {checkpoint}));
  ASSERT_TRUE(parsed.entries) << parsed.error;
  ASSERT_EQ(parsed.checkpoints.size(), 1u);
  EXPECT_EQ(parsed.checkpoints.front(), checkpoint);
  EXPECT_EQ(parsed.entries->size(), 1u);
  // Cut short of its rows, it is no packet.
  std::string text = league::formatSummaryPacket(summary, {}, {checkpoint});
  // The leading newline makes the search match only at the start of a line. Cutting just after it
  // drops the last row whole, and the end line added next leaves the missing row as the defect.
  const std::size_t lastRow = text.rfind("\nrow ");
  EXPECT_FALSE(league::parsePacket(text.substr(0, lastRow + 1) + "end 5\n").entries);

  const league::HeldCheckpoints held = {{"NODE2", checkpoint}};
  EXPECT_EQ(league::parseCheckpointsFile(league::formatCheckpointsFile(held)), held);
  // A summary says the board holds what its checkpoints cover.
  league::Summary empty;
  // The summary starts empty, so what it covers comes from the checkpoint alone: NODE2's games 1
  // to 8, and not 9.
  league::addCheckpointsTo(empty, {checkpoint});
  EXPECT_TRUE(league::covers(empty, "NODE2", 8));
  EXPECT_FALSE(league::covers(empty, "NODE2", 9));
}

}  // namespace
}  // namespace gax
