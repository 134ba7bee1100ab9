// A league as a network: boards that tell each other what they hold and send only what
// the other lacks, over links that lose and repeat packets, while one board's key is
// replaced and the new roster reaches the boards at different times. Whatever happens,
// once the roster is the same everywhere and the links carry again, every board shows
// the table of all the entries under that roster, its own games included.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "league/league_merge.h"
#include "league/league_summary.h"
#include "league/league_table.h"

namespace gax {
namespace {

using league::EntryLine;

const std::vector<std::string> kTags = {"HUB", "NODE1", "NODE2", "NODE3"};
const testing::TestLeague kOldRoster(kTags);
// NODE1's next key signs from this sequence on.
constexpr std::uint64_t kNextKeyFrom = 6;
const testing::TestLeague kNewRoster = kOldRoster.withNextKey("NODE1", kNextKeyFrom);
const league::SigningKey kNextKey = testing::TestLeague::nextKeyOf(1);

struct Board {
  std::string tag;
  league::LeagueConfig config;
  std::vector<EntryLine> held;                         // in set order
  std::map<std::string, league::Summary> lastSummary;  // by peer
  std::uint64_t played = 0;
};

class LeagueNetwork {
 public:
  explicit LeagueNetwork(unsigned seed) : random_(seed) {
    for (const std::string& tag : kTags)
      boards_.push_back({tag, kOldRoster.config(tag), {}, {}, 0});
  }

  // A game on the board: its own entry, journaled and so held at once. NODE1 signs with
  // its next key from kNextKeyFrom on, before the roster names it.
  void play(Board& board) {
    const std::uint64_t sequence = ++board.played;
    league::LeagueEntry entry =
        kOldRoster.plainEntry(board.tag, sequence, "Caller" + std::to_string(sequence % 3),
                              20 + static_cast<int>(sequence % 20), 10);
    const bool next = board.tag == "NODE1" && sequence >= kNextKeyFrom;
    EntryLine line = next ? testing::TestLeague::signedBy(entry, kNextKey)
                          : testing::TestLeague::signedBy(entry, kOldRoster.key(board.tag));
    everything_.push_back(line);
    league::mergeEntries(board.held, {line}, board.config);
    if (board.tag == "NODE1") journalOfNode1_.push_back(line);
  }

  // What an export from `from` for `to` carries, and the import of it: only what the
  // last summary `from` has of `to` lacks, with `from`'s own summary.
  void send(Board& from, Board& to, bool lost, bool twice) {
    std::vector<EntryLine> packet;
    auto known = from.lastSummary.find(to.tag);
    for (const EntryLine& entry : from.held) {
      if (known == from.lastSummary.end() ||
          !league::covers(known->second, entry.entry.board, entry.entry.sequence)) {
        packet.push_back(entry);
      }
    }
    carried_ += packet.size();
    if (lost) return;
    const league::Summary summary = league::summaryOf(from.held);
    for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
      league::mergeEntries(to.held, packet, to.config);
      to.lastSummary[from.tag] = summary;
    }
    // A board's own games are in its journal, checked again on every read.
    if (to.tag == "NODE1") league::mergeEntries(to.held, journalOfNode1_, to.config);
  }

  void newRoster(Board& board) {
    board.config = kNewRoster.config(board.tag);
    if (board.tag == "NODE1") league::mergeEntries(board.held, journalOfNode1_, board.config);
  }

  std::vector<league::LeagueRow> table(const Board& board) const {
    return league::leagueTable(league::entriesCountingUnder(board.held, board.config.roster));
  }

  std::vector<league::LeagueRow> tableOfEverything() const {
    std::vector<EntryLine> all;
    league::mergeEntries(all, everything_, kNewRoster.config("HUB"));
    return league::leagueTable(all);
  }

  // Random games, exchanges between hub and members (lost, repeated, out of order) and
  // the new roster reaching boards one at a time.
  void runRandomly(int steps) {
    std::uniform_int_distribution<int> pick(0, static_cast<int>(boards_.size()) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int step = 0; step < steps; ++step) {
      Board& board = boards_[pick(random_)];
      const int roll = percent(random_);
      if (roll < 35) {
        play(board);
      } else if (roll < 95 && board.tag != "HUB") {
        const bool toHub = percent(random_) < 50;
        send(toHub ? board : boards_[0], toHub ? boards_[0] : board, percent(random_) < 20,
             percent(random_) < 20);
      } else if (roll >= 95) {
        newRoster(board);
      }
    }
  }

  // The roster everywhere, and rounds without loss until nothing is left to carry.
  void settle() {
    for (Board& board : boards_) newRoster(board);
    for (int round = 0; round < 4; ++round) {
      for (std::size_t member = 1; member < boards_.size(); ++member) {
        send(boards_[member], boards_[0], false, false);
        send(boards_[0], boards_[member], false, false);
      }
    }
  }

  std::vector<Board>& boards() { return boards_; }
  std::size_t carried() const { return carried_; }
  std::size_t entries() const { return everything_.size(); }

 private:
  std::mt19937 random_;
  std::vector<Board> boards_;
  std::vector<EntryLine> everything_;
  std::vector<EntryLine> journalOfNode1_;
  std::size_t carried_ = 0;
};

TEST(LeagueNetwork, LossesRepeatsAndAKeyReplacedMidwayEndInOneTable) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LeagueNetwork network(seed);
    network.runRandomly(120);
    network.settle();
    const std::vector<league::LeagueRow> expected = network.tableOfEverything();
    for (Board& board : network.boards()) {
      EXPECT_EQ(network.table(board), expected) << board.tag;
    }
  }
}

// A member offline for rounds: the hub's one pending packet for it is replaced by each
// export, so that it comes back to one packet of what it lacks, not a copy per round.
TEST(LeagueNetwork, AMemberBackAfterRoundsOffGetsOnePacketOfWhatItLacks) {
  LeagueNetwork network(99);
  std::vector<Board>& boards = network.boards();
  Board& hub = boards[0];
  for (int game = 0; game < 5; ++game) network.play(hub);
  network.send(boards[3], hub, false, false);
  network.send(hub, boards[3], false, false);
  network.send(boards[3], hub, false, false);  // NODE3 tells the hub it has the 5
  const std::size_t before = network.carried();
  for (int round = 0; round < 4; ++round) {
    for (int game = 0; game < 3; ++game) network.play(boards[2]);
    network.send(boards[2], hub, false, false);
    network.send(hub, boards[2], false, false);
  }
  network.send(hub, boards[3], false, false);
  // NODE2's 12 games to the hub once, the hub's 5 to NODE2 once, and the 12 to NODE3
  // once: each entry once to each board that lacked it.
  EXPECT_EQ(network.carried() - before, 12u + 5u + 12u);
  EXPECT_EQ(network.table(boards[3]), network.table(hub));
}

// Entries taken under one roster count under the next one only where it gives their
// sequence the key that signed them: a roster that moves a board to a new key from 3
// on (its old key was taken) stops the old key's 3 and 4 counting, and keeps 1 and 2.
TEST(LeagueNetwork, StoredEntriesAreCheckedAgainAgainstANewRoster) {
  std::vector<EntryLine> held;
  const league::LeagueConfig old = kOldRoster.config("HUB");
  std::vector<EntryLine> incoming;
  for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
    incoming.push_back(kOldRoster.entry("NODE1", sequence, "Thief" + std::to_string(sequence)));
  }
  ASSERT_EQ(league::mergeEntries(held, incoming, old).added, 4u);
  const testing::TestLeague moved = kOldRoster.withNextKey("NODE1", 3);
  const std::vector<EntryLine> counting =
      league::entriesCountingUnder(held, moved.config("HUB").roster);
  ASSERT_EQ(counting.size(), 2u);
  EXPECT_EQ(counting.back().entry.sequence, 2u);
  // Under the old roster again, all four count: nothing was dropped.
  EXPECT_EQ(league::entriesCountingUnder(held, old.roster).size(), 4u);
  // And the same entries arriving under the new roster are refused as signed by a key
  // that is not the sequence's.
  std::vector<EntryLine> fresh;
  league::MergeReport report = league::mergeEntries(fresh, incoming, moved.config("HUB"));
  EXPECT_EQ(report.added, 2u);
  ASSERT_EQ(report.rejected.size(), 2u);
  EXPECT_EQ(report.rejected.front().reason, league::RejectReason::KeyNotForSequence);
}

}  // namespace
}  // namespace gax
