#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_config.h"
#include "league/league_entry.h"

// What a board holds, as it tells its peers: for each origin board the highest sequence
// up to which it holds every entry, and a few of the sequences it holds past the first
// gap. A peer sends it only what that lacks; the merge ignores what arrives twice, so a
// summary that claims too little costs bytes and one that claims too much costs only
// the board that sent it entries it will get once it tells the truth.
//
//   have BOARD UPTO [SEQUENCE ...]     UPTO may be 0; the sequences ascend, each past
//                                      UPTO + 1
namespace gax::league {

// Bounds that keep a summary a small part of a packet whatever the league's size.
inline constexpr std::size_t kMostPastGapPerBoard = 64;
inline constexpr std::size_t kMostPastGapInSummary = 1024;

struct BoardHolding {
  std::uint64_t upTo = 0;
  std::vector<std::uint64_t> pastGap;  // ascending, each above upTo + 1
  friend bool operator==(const BoardHolding&, const BoardHolding&) = default;
};

struct Summary {
  std::map<std::string, BoardHolding> boards;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// The summary of `held` (in set order).
Summary summaryOf(const std::vector<EntryLine>& held);
// Whether the summary says its board holds `sequence` of `board`.
bool covers(const Summary& summary, const std::string& board, std::uint64_t sequence);

std::vector<std::string> formatHaveLines(const Summary& summary);
// One "have" line into `summary`; the error, or nothing. A board given twice, a
// sequence out of order or out of bounds, and a summary past its bounds are errors.
std::optional<std::string> readHaveLine(std::string_view line, Summary& summary);

// The summary a packet carries, as its sender signed it:
//   from TAG TIME                  the sender and when it wrote the packet
//   have ...                       its summary
//   summary-signature HEX          by the sender, over the lines above
struct SignedSummary {
  std::string from;
  std::int64_t time = 0;
  Summary summary;
  std::string signature;  // 64 bytes
  friend bool operator==(const SignedSummary&, const SignedSummary&) = default;
};
std::string summaryMessage(const SignedSummary& summary);
void signSummary(SignedSummary& summary, const SigningKey& key);
// Nothing when the summary comes from a board on the roster and carries the signature of
// one of its keys; otherwise why it is refused.
std::optional<std::string> whySummaryRefused(const SignedSummary& summary,
                                             const LeagueConfig& config);

}  // namespace gax::league
