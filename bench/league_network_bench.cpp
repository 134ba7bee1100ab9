// The bytes a league of 50 boards carries: two hubs linked to each other, 24 members
// on each, every member playing games every round, one session in five cut (its packet
// lost whole), and one member offline for four rounds. Each board exports for each peer
// what that peer's last summary lacks, in packets of the real format; the hub's one
// pending packet for a member that is away is replaced, not queued. The reference,
// from the same run: the bytes of sending each entry once to each board that lacks it
// (its line, to the 49 others). The league runs until every board shows the table of
// every entry.
//
// Prints: entries, bytes carried, reference bytes, their ratio, rounds to agree.
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_summary.h"
#include "league/league_table.h"

namespace {

using gax::league::EntryLine;

constexpr int kBoards = 50;
constexpr int kGameRounds = 10;
constexpr int kGamesPerRound = 3;
constexpr int kMostRounds = 60;
constexpr int kCutOneIn = 5;
constexpr int kOfflineMember = 7;
constexpr int kOfflineFrom = 3;
constexpr int kOfflineRounds = 4;

struct Board {
  std::string tag;
  std::vector<EntryLine> held;
  std::map<std::string, gax::league::Summary> lastSummary;
  std::uint64_t played = 0;
  int hub = 0;  // the index of its hub; a hub's is its own
};

class League {
 public:
  League() : random_(2027) {
    std::vector<std::string> tags;
    for (int i = 0; i < kBoards; ++i) tags.push_back("BOARD" + std::to_string(i));
    league_ = std::make_unique<gax::testing::TestLeague>(tags);
    config_ = league_->config("BOARD0");
    for (int i = 0; i < kBoards; ++i) boards_.push_back({tags[i], {}, {}, 0, i < 2 ? i : i % 2});
  }

  void play(Board& board) {
    const std::uint64_t sequence = ++board.played;
    EntryLine entry = league_->entry(board.tag, sequence, "caller" + std::to_string(sequence % 7),
                                     static_cast<int>(sequence % 40), 9);
    everything_.push_back(entry);
    gax::league::mergeEntries(board.held, {entry}, config_);
  }

  // One session from `from` to `to`: the packets of what `to` lacks by its last
  // summary; cut sessions carry their bytes and deliver nothing.
  void send(Board& from, Board& to) {
    std::vector<EntryLine> packet;
    auto known = from.lastSummary.find(to.tag);
    for (const EntryLine& entry : from.held) {
      if (known == from.lastSummary.end() ||
          !gax::league::covers(known->second, entry.entry.board, entry.entry.sequence)) {
        packet.push_back(entry);
      }
    }
    gax::league::SignedSummary summary{from.tag, 0, gax::league::summaryOf(from.held), {}};
    gax::league::signSummary(summary, league_->key(from.tag));
    carried_ += gax::league::formatSummaryPacket(summary, packet).size();
    if (std::uniform_int_distribution<int>(1, kCutOneIn)(random_) == 1) return;
    gax::league::mergeEntries(to.held, packet, config_);
    to.lastSummary[from.tag] = summary.summary;
  }

  bool offline(int member, int round) const {
    return member == kOfflineMember && round >= kOfflineFrom &&
           round < kOfflineFrom + kOfflineRounds;
  }

  void round(int number) {
    if (number < kGameRounds) {
      for (Board& board : boards_) {
        for (int game = 0; game < kGamesPerRound; ++game) play(board);
      }
    }
    for (int member = 2; member < kBoards; ++member) {
      if (!offline(member, number)) send(boards_[member], boards_[boards_[member].hub]);
    }
    send(boards_[0], boards_[1]);
    send(boards_[1], boards_[0]);
    for (int member = 2; member < kBoards; ++member) {
      if (!offline(member, number)) send(boards_[boards_[member].hub], boards_[member]);
    }
  }

  bool agree() const {
    std::vector<EntryLine> all;
    gax::league::mergeEntries(all, everything_, config_);
    const auto expected = gax::league::leagueTable(all);
    for (const Board& board : boards_) {
      if (gax::league::leagueTable(board.held) != expected) return false;
    }
    return true;
  }

  std::size_t reference() const {
    std::size_t bytes = 0;
    for (const EntryLine& entry : everything_) bytes += (entry.line.size() + 1) * (kBoards - 1);
    return bytes;
  }

  std::size_t carried() const { return carried_; }
  std::size_t entries() const { return everything_.size(); }

 private:
  std::mt19937 random_;
  std::unique_ptr<gax::testing::TestLeague> league_;
  gax::league::LeagueConfig config_;
  std::vector<Board> boards_;
  std::vector<EntryLine> everything_;
  std::size_t carried_ = 0;
};

}  // namespace

int main() {
  League league;
  int rounds = 0;
  while (rounds < kMostRounds && (rounds < kGameRounds || !league.agree())) league.round(rounds++);
  const double ratio =
      static_cast<double>(league.carried()) / static_cast<double>(league.reference());
  std::printf("boards %d, entries %zu, rounds %d (tables %s)\n", kBoards, league.entries(), rounds,
              league.agree() ? "agree" : "DIFFER");
  std::printf("bytes carried %zu, each entry once to each board %zu, ratio %.2f\n",
              league.carried(), league.reference(), ratio);
  return league.agree() ? 0 : 1;
}
