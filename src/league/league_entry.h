#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/signing.h"

namespace gax::league {

enum class Outcome { Win, Loss };
enum class OpponentKind { Computer, Sysop, Caller };

inline constexpr int kMostPieces = 49;  // the squares of the board
inline constexpr std::uint64_t kLargestSequence = (std::uint64_t{1} << 62);
// Up to the last second of the year 9999.
inline constexpr std::uint64_t kLatestTime = 253'402'300'799;

// One game as the league knows it, signed by the board that played it.
struct LeagueEntry {
  std::string league;
  std::string board;
  std::uint64_t sequence = 0;  // the board's own count of its games, from 1
  std::int64_t time = 0;       // seconds since 1970, UTC
  std::string callerName;      // as the board's scoreboard stores it
  int callerCount = 0;
  int opponentCount = 0;
  Outcome outcome = Outcome::Loss;
  OpponentKind opponent = OpponentKind::Computer;
  // The caller's home board when it is not the board that recorded the game (a caller
  // who came from another board); empty for the board's own callers.
  std::string homeBoard;
  // Fields of later versions that this program does not know, kept as they were, so
  // that the entry is still taken, relayed and checked.
  std::vector<std::string> otherFields;
  std::string signature;  // 64 bytes
  friend bool operator==(const LeagueEntry&, const LeagueEntry&) = default;
};

// A tie goes to side 2, as at the end of every game: to the opponent, unless the
// caller played side 2 (the challenged caller of a game between two nodes).
Outcome outcomeOf(int callerCount, int opponentCount, bool callerWinsTies = false);

// The bytes the signature covers: a fixed preamble, then the entry's line up to its
// signature.
std::string signedMessage(const LeagueEntry& entry);
void signEntry(LeagueEntry& entry, const SigningKey& key);
bool hasValidSignature(const LeagueEntry& entry, std::string_view publicKey);

// The longest a field of a later version may be, and how many an entry may hold.
inline constexpr std::size_t kLongestOtherField = 64;
inline constexpr std::size_t kMostOtherFields = 8;

// "entry LEAGUE BOARD SEQUENCE TIME NAME CALLER OPPONENT win|loss computer|sysop|caller
//  [NAME=VALUE ...] SIGNATURE"
// The optional fields between the opponent and the signature are in the order of their
// names, each once: "home=TAG" names the caller's home board; a reader takes an entry
// with fields it does not know and counts it by those it knows. The signature covers
// them all.
std::string formatEntryLine(const LeagueEntry& entry);

// An entry with the line it was read from (or written as), and the public key that its
// signature was found to be by (empty while it is unchecked).
struct EntryLine {
  LeagueEntry entry;
  std::string line;
  std::string signer;
};

struct ParsedEntry {
  std::optional<LeagueEntry> entry;
  std::string error;  // when there is no entry
};
// A line is an entry only when it is exactly what formatEntryLine writes for it.
ParsedEntry parseEntryLine(std::string_view line);

}  // namespace gax::league
