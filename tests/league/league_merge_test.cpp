// The merge of packets into a board's store: a table of the cases a league meets, each
// imported in every order of its packets, and a property test over random packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_table.h"

namespace gax {
namespace {

using league::EntryLine;
using league::RejectReason;

const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});

std::string packetOf(const std::vector<EntryLine>& entries) {
  return league::formatPacket(entries);
}

struct Rejected {
  std::string board;
  std::uint64_t sequence;
  RejectReason reason;
  auto operator<=>(const Rejected&) const = default;
};

// What importing packets, in one order, into an empty store gives.
struct Imported {
  std::string store;
  std::vector<league::LeagueRow> table;
  std::set<Rejected> rejected;
  std::set<std::pair<std::string, std::uint64_t>> conflicts;
  std::size_t refusedPackets = 0;
};

// Feeds the packets one by one into a store that starts empty, with HUB's configuration. The order
// holds indexes into the packets. The store comes back as formatted text, so that comparing two
// results compares every byte, and the table is worked out from the final store.
Imported importInOrder(const std::vector<std::string>& packets, const std::vector<int>& order) {
  Imported result;
  std::vector<EntryLine> store;
  const league::LeagueConfig config = kLeague.config("HUB");
  for (int index : order) {
    league::ParsedPacket parsed = league::parsePacket(packets[index]);
    // A packet that does not parse is refused whole and only counted; the import goes on with the
    // next one.
    if (!parsed.entries) {
      ++result.refusedPackets;
      continue;
    }
    league::MergeReport report = league::mergeEntries(store, std::move(*parsed.entries), config);
    // Each report covers one merge, and which merge reports an entry can depend on the order.
    // Gathering them in sets folds repeats together and leaves a union that can be compared
    // between orders.
    for (const league::Rejection& r : report.rejected) {
      result.rejected.insert({r.board, r.sequence, r.reason});
    }
    for (const league::Conflict& c : report.newConflicts) {
      result.conflicts.emplace(c.board, c.sequence);
    }
  }
  result.store = league::formatPacket(store);
  result.table = league::leagueTable(store);
  return result;
}

struct MergeCase {
  const char* name;
  std::vector<std::string> packets;
  std::vector<EntryLine> expectedStore;  // in any order
  std::set<Rejected> expectedRejections;
  std::set<std::pair<std::string, std::uint64_t>> expectedConflicts;
  std::size_t refusedPackets = 0;
};

std::vector<MergeCase> mergeCases() {
  const EntryLine hub1 = kLeague.entry("HUB", 1, "Alice", 30, 19);
  const EntryLine hub2 = kLeague.entry("HUB", 2, "Bob", 10, 39);
  const EntryLine node1a = kLeague.entry("NODE1", 1, "Carol", 25, 24);
  const EntryLine node1b = kLeague.entry("NODE1", 2, "Carol", 40, 9);
  const EntryLine node1c = kLeague.entry("NODE1", 3, "Dave", 20, 29);
  const EntryLine node2a = kLeague.entry("NODE2", 1, "Erin", 33, 16);

  // This entry is signed with a key from outside the roster, yet the expected reason is
  // NotOnRoster and not BadSignature: the board's name decides first.
  league::LeagueEntry rogue = kLeague.plainEntry("ROGUE", 1, "Mallory", 49, 0);
  const EntryLine unknownBoard =
      testing::TestLeague::signedBy(rogue, testing::TestLeague::outsiderKey());
  // Same outside key, but NODE2 is on the roster, so here the signature is what fails.
  const EntryLine forged = testing::TestLeague::signedBy(
      kLeague.plainEntry("NODE2", 2, "Mallory", 49, 0), testing::TestLeague::outsiderKey());
  league::LeagueEntry otherLeague = kLeague.plainEntry("NODE2", 3, "Erin", 30, 19);
  // The league is changed before signing, so the signature covers the changed entry and is made
  // with NODE2's own key. That leaves the league's name as the reason to reject it.
  otherLeague.league = "OTHERLEAGUE";
  const EntryLine wrongLeague = testing::TestLeague::signedBy(otherLeague, kLeague.key("NODE2"));
  // Shares board and sequence with node1b but claims 44 to 5 instead of 40 to 9, signed with the
  // right key. Both stay in the expected store, and the pair is reported as one conflict.
  const EntryLine twiceSigned = kLeague.entry("NODE1", 2, "Carol", 44, 5);

  // The truncated case cuts this text twice: once by its last 4 characters, once 19 characters
  // after the first line break. Both must be refused whole, so neither hub1 nor node1a reaches the
  // expected store, and hub2 arrives in its own packet.
  const std::string whole = packetOf({hub1, node1a});
  return {
      {"duplicate packets", {whole, whole, packetOf({hub1, hub1, node1a})}, {hub1, node1a}, {}, {}},
      {"reordered packets",
       {packetOf({hub1, hub2}), packetOf({node1a, node1b}), packetOf({node2a})},
       {hub1, hub2, node1a, node1b, node2a},
       {},
       {}},
      {"relayed entry before its board's earlier ones",
       {packetOf({hub1, node1c}), packetOf({node1a, node1b, node1c})},
       {hub1, node1a, node1b, node1c},
       {},
       {}},
      {"unknown board",
       {packetOf({hub1, unknownBoard, hub2})},
       {hub1, hub2},
       {{"ROGUE", 1, RejectReason::NotOnRoster}},
       {}},
      {"bad signature",
       {packetOf({node2a, forged}), packetOf({hub1})},
       {node2a, hub1},
       {{"NODE2", 2, RejectReason::BadSignature}},
       {}},
      {"wrong league",
       {packetOf({wrongLeague, node2a})},
       {node2a},
       {{"NODE2", 3, RejectReason::OtherLeague}},
       {}},
      {"conflicting sequence",
       {packetOf({node1a, node1b}), packetOf({twiceSigned, node1c})},
       {node1a, node1b, twiceSigned, node1c},
       {},
       {{"NODE1", 2}}},
      {"truncated packet",
       {whole.substr(0, whole.size() - 4), packetOf({hub2}),
        whole.substr(0, whole.find('\n') + 20)},
       {hub2},
       {},
       {},
       2},
  };
}

TEST(LeagueMerge, EveryCaseGivesOneStoreInEveryOrderOfItsPackets) {
  for (const MergeCase& c : mergeCases()) {
    SCOPED_TRACE(c.name);
    std::vector<EntryLine> expected = c.expectedStore;
    league::putInSetOrder(expected);
    std::vector<int> order(c.packets.size());
    // std::next_permutation goes through every order only when it starts from the ascending one.
    // Three packets give the first import here and five more in the loop.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    const Imported first = importInOrder(c.packets, order);
    EXPECT_EQ(first.store, league::formatPacket(expected));
    EXPECT_EQ(first.rejected, c.expectedRejections);
    EXPECT_EQ(first.conflicts, c.expectedConflicts);
    EXPECT_EQ(first.refusedPackets, c.refusedPackets);
    while (std::next_permutation(order.begin(), order.end())) {
      const Imported again = importInOrder(c.packets, order);
      EXPECT_EQ(again.store, first.store);
      EXPECT_EQ(again.table, first.table);
      EXPECT_EQ(again.rejected, first.rejected);
      EXPECT_EQ(again.conflicts, first.conflicts);
    }
  }
}

// Neither of the two entries for sequence 2 counts, though each would be a win: Carol is left with
// 1 game, 1 win and a best of 25, not 44.
TEST(LeagueMerge, BothEntriesOfASequenceSignedTwiceStayOutOfTheTable) {
  const EntryLine kept = kLeague.entry("NODE1", 1, "Carol", 25, 24);
  const EntryLine one = kLeague.entry("NODE1", 2, "Carol", 40, 9);
  const EntryLine other = kLeague.entry("NODE1", 2, "Carol", 44, 5);
  std::vector<EntryLine> store = {kept, one, other};
  league::putInSetOrder(store);
  const std::vector<league::LeagueRow> table = league::leagueTable(store);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0], (league::LeagueRow{"NODE1", "Carol", 1, 1, 25}));
}

// Alice's three HUB games, with 30, 12 and 35 pieces, give 3 games, 2 wins and a best of 35. Her
// NODE1 game is a row of its own. Among the rows without a win, 24 pieces come before 20.
TEST(LeagueMerge, TableCountsGamesWinsAndBestPerCallerAndBoardInOneOrder) {
  std::vector<EntryLine> store = {
      kLeague.entry("HUB", 1, "Alice", 30, 19), kLeague.entry("HUB", 2, "Alice", 12, 37),
      kLeague.entry("HUB", 3, "Alice", 35, 14), kLeague.entry("NODE1", 1, "Alice", 24, 25),
      kLeague.entry("NODE1", 2, "Bob", 26, 23), kLeague.entry("NODE2", 1, "Bob", 26, 20),
      kLeague.entry("HUB", 4, "Carol", 20, 20),
  };
  league::putInSetOrder(store);
  // Most wins first, then the best count; NODE1's and NODE2's Bob tie on everything
  // but the board's tag.
  const std::vector<league::LeagueRow> expected = {
      {"HUB", "Alice", 3, 2, 35},   {"NODE1", "Bob", 1, 1, 26}, {"NODE2", "Bob", 1, 1, 26},
      {"NODE1", "Alice", 1, 0, 24}, {"HUB", "Carol", 1, 0, 20},  // a tie goes to the opponent
  };
  EXPECT_EQ(league::leagueTable(store), expected);
}

// Random entries of four boards (some of them forged, some signed twice), dealt into
// random packets with repeats, imported by three boards in three random orders.
TEST(LeagueMerge, RandomPacketsInRandomOrdersGiveByteIdenticalStoresAndTables) {
  // The variable shares its name with the namespace, but league:: still finds the namespace,
  // because lookup before :: ignores variables.
  const testing::TestLeague league({"A", "B", "C", "D"});
  const std::vector<std::string> boards = {"A", "B", "C", "D"};
  const league::SigningKey outsider = testing::TestLeague::outsiderKey();
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A fixed seed makes a failure repeatable with the same standard library; std::shuffle may
    // deal differently in another one.
    std::mt19937 random(seed);
    // Gives 0 up to below - 1, so below must be at least 1. That holds for pick(50 - caller), as
    // caller is at most 49, and the two counts then add up to at most 49.
    auto pick = [&](int below) {
      return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    std::vector<EntryLine> entries;
    for (int i = 0; i < 60; ++i) {
      const std::string& board = boards[pick(4)];
      // Sixty entries share 4 boards with 20 sequence numbers each, 80 pairs in all, so it is
      // likely that some pair comes up twice with different results.
      const auto sequence = static_cast<std::uint64_t>(1 + pick(20));
      const int caller = pick(50);
      const int opponent = pick(50 - caller);
      league::LeagueEntry plain =
          league.plainEntry(board, sequence, "caller" + std::to_string(pick(5)), caller, opponent);
      const bool forged = pick(10) == 0;
      entries.push_back(
          testing::TestLeague::signedBy(plain, forged ? outsider : league.key(board)));
    }
    std::vector<std::string> packets;
    for (int p = 0; p < 8; ++p) {
      std::vector<EntryLine> dealt;
      for (const EntryLine& entry : entries) {
        // About a third of the entries go into each packet, so an entry may be in several of these
        // eight or in none.
        if (pick(3) == 0) dealt.push_back(entry);
      }
      std::shuffle(dealt.begin(), dealt.end(), random);
      packets.push_back(league::formatPacket(dealt));
    }
    packets.push_back(league::formatPacket(entries));  // every entry reaches every board

    std::vector<std::string> stores;
    std::vector<std::vector<league::LeagueRow>> tables;
    for (const std::string self : {"A", "B", "C"}) {
      std::vector<int> order;
      for (int p = 0; p < static_cast<int>(packets.size()); ++p) {
        // Puts each packet in one to three times; the shuffle then spreads the repeats, so a
        // second copy may arrive long after the first.
        for (int times = pick(3) + 1; times > 0; --times) order.push_back(p);
      }
      std::shuffle(order.begin(), order.end(), random);
      std::vector<EntryLine> store;
      for (int index : order) {
        league::mergeEntries(store, *league::parsePacket(packets[index]).entries,
                             league.config(self));
      }
      stores.push_back(league::formatPacket(store));
      tables.push_back(league::leagueTable(store));
    }
    EXPECT_EQ(stores[0], stores[1]);
    EXPECT_EQ(stores[0], stores[2]);
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(tables[0], tables[2]);
    // The store is exactly the genuine entries, each once.
    std::set<std::string> genuine;
    for (const EntryLine& entry : entries) {
      // Works out the expected store without the merge: an entry counts if it verifies with the
      // key of the board it names, which drops those signed by the outsider.
      if (league::hasValidSignature(entry.entry, league.key(entry.entry.board).publicKey())) {
        genuine.insert(entry.line);
      }
    }
    std::vector<EntryLine> expected;
    for (const EntryLine& entry : entries) {
      if (genuine.count(entry.line) != 0) expected.push_back(entry);
    }
    league::putInSetOrder(expected);
    // One comparison is enough here, as the other two stores were compared with this one above.
    EXPECT_EQ(stores[0], league::formatPacket(expected));
  }
}

}  // namespace
}  // namespace gax
