#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "league/league_summary.h"

// The last summary received from each peer (gaxleague.sum), which its next export is
// computed from. It holds each summary as the packet carried it, signature and all:
//
//   GAX-LEAGUE-PEERS 1
//   from TAG TIME / have ... / summary-signature HEX     one such group a peer
//
// It is written whole, as one step, by an import that learns a newer summary. A lost
// or damaged file costs nothing but bytes: without a peer's summary, its next export
// holds everything.
namespace gax::league {

inline constexpr std::string_view kPeersFileName = "gaxleague.sum";
inline constexpr std::string_view kPeersHeader = "GAX-LEAGUE-PEERS 1";

using PeerSummaries = std::map<std::string, SignedSummary>;

std::string formatPeerSummaries(const PeerSummaries& peers);
std::optional<PeerSummaries> parsePeerSummaries(std::string_view text);
// The summary lines of one signed summary, each ended: "from", "have"s, signature.
std::string formatSignedSummary(const SignedSummary& summary);

}  // namespace gax::league
