/*
 * Builds a small league for tests: signing keys derived from fixed seeds, the configuration a
 * board would load, and signed entries. The constructor fills the key map from the tag list, and
 * the configuration, file and entry builders read that map, so a roster and the entries signed for
 * it agree. Seeds depend only on a tag's position, so two leagues made from the same tags in the
 * same order hold the same keys.
 */
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "league/league_board.h"
#include "league/league_config.h"
#include "league/league_entry.h"
#include "league/league_packet.h"
#include "league/league_text.h"
#include "league/signing.h"

namespace gax::testing {

// Boards of one league, each with a key of a fixed seed, and the entries they sign.
// Header only: it needs the league library, which the door doubles do not.
class TestLeague {
 public:
  explicit TestLeague(std::vector<std::string> tags, std::string league = "TESTLEAGUE")
      : league_(std::move(league)), tags_(std::move(tags)) {
    for (std::size_t i = 0; i < tags_.size(); ++i) {
      // Seed bytes count from 1: the first tag gets 0x01, the second 0x02. With up to 63 boards
      // these stay below 0x40, where the next keys begin, and the next keys stay below the
      // outsider's 0x7f.
      keys_.emplace(tags_[i], keyOfSeedByte(static_cast<char>(i + 1)));
    }
  }

  // A key that is on no roster.
  static league::SigningKey outsiderKey() { return keyOfSeedByte('\x7f'); }
  // A second key of the board, which signs from `from` on (one per board).
  static league::SigningKey nextKeyOf(std::size_t boardIndex) {
    return keyOfSeedByte(static_cast<char>(0x40 + boardIndex));
  }

  // The league with a next key for `tag` on its roster from `from` on.
  TestLeague withNextKey(const std::string& tag, std::uint64_t from) const {
    // The copy is rebuilt from the tags, which yields the same first keys; only the next keys have
    // to be carried over. This league stays unchanged.
    TestLeague league(tags_, league_);
    for (const auto& [other, next] : nextKeys_) {
      league.nextKeys_.emplace(other, std::make_pair(next.first, keyCopy(next.second)));
    }
    // A second call for the same tag replaces the starting point; the key itself is the same, as
    // it depends on the tag's index alone.
    league.nextKeys_.insert_or_assign(tag, std::make_pair(from, nextKeyOf(indexOf(tag))));
    return league;
  }

  const std::string& league() const { return league_; }
  // Throws std::out_of_range for a tag that is not in the league.
  const league::SigningKey& key(const std::string& tag) const { return keys_.at(tag); }

  league::LeagueConfig config(const std::string& self) const {
    league::LeagueConfig config;
    config.league = league_;
    config.boardTag = self;
    config.keyFile = std::string(league::kDefaultKeyFileName);
    // Each board's first key counts from 1 and goes in before its next key, so a roster lists them
    // in that order.
    for (const auto& [tag, key] : keys_) config.roster[tag].push_back({1, key.publicKey()});
    for (const auto& [tag, next] : nextKeys_) {
      config.roster[tag].push_back({next.first, next.second.publicKey()});
    }
    return config;
  }

  std::string configText(const std::string& self) const {
    std::string text = "# test league\nleague " + league_ + "\nboard-tag " + self + "\n";
    for (const std::string& tag : tags_) {
      text += "board " + tag + " " + league::toHex(key(tag).publicKey()) + "\n";
      auto next = nextKeys_.find(tag);
      if (next != nextKeys_.end()) {
        text +=
            league::rosterLine(tag, {next->second.first, next->second.second.publicKey()}) + "\n";
      }
    }
    return text;
  }

  // Writes gaxleague.cfg and the board's key file (mode 0600) into `directory`.
  void installBoard(const std::string& self, const std::filesystem::path& directory) const {
    std::ofstream(directory / league::kConfigFileName) << configText(self);
    const std::filesystem::path keyFile = directory / league::kDefaultKeyFileName;
    // The temporary stream closes at the end of this statement, so the key is written out before
    // the permissions are replaced.
    std::ofstream(keyFile) << league::formatSecretKeyFile(key(self));
    std::filesystem::permissions(
        keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  league::LeagueEntry plainEntry(const std::string& board, std::uint64_t sequence,
                                 const std::string& name = "Alice", int callerCount = 30,
                                 int opponentCount = 19) const {
    league::LeagueEntry entry;
    entry.league = league_;
    entry.board = board;
    entry.sequence = sequence;
    // Time grows with the sequence: entry 5 is stamped one second after entry 4.
    entry.time = 756'475'200 + static_cast<std::int64_t>(sequence);
    entry.callerName = name;
    entry.callerCount = callerCount;
    entry.opponentCount = opponentCount;
    entry.outcome = league::outcomeOf(callerCount, opponentCount);
    return entry;
  }

  // An entry signed by its own board.
  league::EntryLine entry(const std::string& board, std::uint64_t sequence,
                          const std::string& name = "Alice", int callerCount = 30,
                          int opponentCount = 19) const {
    return signedBy(plainEntry(board, sequence, name, callerCount, opponentCount), key(board));
  }

  // The key need not belong to the entry's board, so a test can sign with an outsider's or a next
  // key. Signing comes before formatting, and the line is made before the entry is moved from.
  static league::EntryLine signedBy(league::LeagueEntry entry, const league::SigningKey& key) {
    league::signEntry(entry, key);
    std::string line = league::formatEntryLine(entry);
    return league::EntryLine{std::move(entry), std::move(line), {}};
  }

 private:
  std::size_t indexOf(const std::string& tag) const {
    // Gives tags_.size() for an unknown tag.
    return static_cast<std::size_t>(std::find(tags_.begin(), tags_.end(), tag) - tags_.begin());
  }
  static league::SigningKey keyCopy(const league::SigningKey& key) {
    return std::move(*league::SigningKey::fromSeed(key.seed()));
  }
  static league::SigningKey keyOfSeedByte(char byte) {
    return std::move(*league::SigningKey::fromSeed(std::string(league::kSeedBytes, byte)));
  }

  std::string league_;
  std::vector<std::string> tags_;
  std::map<std::string, league::SigningKey> keys_;
  // By tag: where the next key starts to sign, and the key.
  std::map<std::string, std::pair<std::uint64_t, league::SigningKey>> nextKeys_;
};

}  // namespace gax::testing
