#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "league/held_keys.h"
#include "league/league_checkpoint.h"
#include "league/league_config.h"
#include "league/league_summary.h"

// The checkpoints a board holds (gaxleague.chk, see league_files.h): the newest of each
// board, and what is done with them on their way in and out.
namespace gax::league {

using HeldCheckpoints = std::map<std::string, Checkpoint>;  // by board

std::string formatCheckpointsFile(const HeldCheckpoints& checkpoints);
std::optional<HeldCheckpoints> parseCheckpointsFile(std::string_view text);

// Whether the checkpoint is taken: signed by its board's key for its last sequence,
// newer than the one held, and matching the entries of that board the store holds
// (when it holds all of them). Why not, or nothing when it is taken.
std::optional<std::string> admitCheckpoint(HeldCheckpoints& held, const Checkpoint& checkpoint,
                                           const LeagueConfig& config,
                                           const std::vector<HeldKey>& keys, bool& changed);
// The same, with the digest of the entries held (digestOfKeys) found already: nothing
// when the store does not hold them all.
std::optional<std::string> admitCheckpointByDigest(HeldCheckpoints& held,
                                                   const Checkpoint& checkpoint,
                                                   const LeagueConfig& config,
                                                   const std::optional<std::string>& heldDigest,
                                                   bool& changed);

// Those that count under the roster.
std::vector<Checkpoint> checkpointsCountingUnder(const HeldCheckpoints& held,
                                                 const LeagueConfig& config);

// A summary says a board holds what its checkpoints cover.
void addCheckpointsTo(Summary& summary, const std::vector<Checkpoint>& checkpoints);

}  // namespace gax::league
