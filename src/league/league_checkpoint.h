#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/held_keys.h"
#include "league/league_config.h"
#include "league/league_entry.h"
#include "league/league_table.h"

// A checkpoint: an origin board's signed account of its own games 1..UPTO, per caller,
// so that a board may hold it instead of those entries and a board joining late gets it
// instead of the whole history:
//
//   checkpoint LEAGUE BOARD UPTO DIGEST ROWS SIGNATURE
//   row HOME NAME GAMES WINS BEST            ROWS lines, in the order of HOME then NAME
//
// DIGEST is the BLAKE2b-128 digest (hex) of the BLAKE2b-128 digests of the entry lines
// of BOARD 1..UPTO, in the order of their sequences, so that a board that holds the
// entries (or only their keys) can check it. SIGNATURE is by the key the roster gives
// UPTO, over "GAX league checkpoint 1\n", the checkpoint line up to its signature and
// the row lines, each with its line end.
namespace gax::league {

struct CheckpointRow {
  std::string home;
  std::string callerName;
  std::uint64_t games = 0;
  std::uint64_t wins = 0;
  int bestCount = 0;
  friend bool operator==(const CheckpointRow&, const CheckpointRow&) = default;
};

struct Checkpoint {
  std::string league;
  std::string board;
  std::uint64_t upTo = 0;
  std::string digest;  // 16 bytes
  std::vector<CheckpointRow> rows;
  std::string signature;  // 64 bytes
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

inline constexpr std::size_t kMostCheckpointRows = 100'000;

// The digest of a board's entries 1..upTo from their keys (in set order), or nothing
// when one of them is missing or signed twice.
std::optional<std::string> digestOfKeys(const std::vector<HeldKey>& keys, const std::string& board,
                                        std::uint64_t upTo);
// The checkpoint of `board`'s entries in `held` (set order) up to the highest sequence
// before which none is missing or signed twice; nothing when there is none.
std::optional<Checkpoint> makeCheckpoint(const std::vector<EntryLine>& held,
                                         const std::string& league, const std::string& board,
                                         const SigningKey& key);
// Why the checkpoint does not count under the roster, or nothing.
std::optional<std::string> whyCheckpointRefused(const Checkpoint& checkpoint,
                                                const LeagueConfig& config);

std::vector<std::string> formatCheckpointLines(const Checkpoint& checkpoint);
// The checkpoint line and its rows, read from `lines` (the first the checkpoint line);
// the error, or the checkpoint and how many lines it took.
struct ParsedCheckpoint {
  std::optional<Checkpoint> checkpoint;
  std::size_t lines = 0;
  std::string error;
};
ParsedCheckpoint parseCheckpointLines(const std::vector<std::string_view>& lines);
bool isCheckpointLine(std::string_view line);

// The table of entries and checkpoints (the newest of each board): a board's entries
// that a checkpoint covers count through it, the rest as leagueTable counts them.
std::vector<LeagueRow> leagueTable(const std::vector<EntryLine>& entries,
                                   const std::vector<Checkpoint>& checkpoints);

}  // namespace gax::league
