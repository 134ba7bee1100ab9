// A peer's summary of any bytes, as the lines of a version 2 packet or of the peers'
// file: read or refused, never more; what is read is within a summary's bounds, comes
// back the same when written and read again, and covers exactly what it says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doubles/test_league.h"
#include "fuzz_support.h"
#include "league/league_packet.h"
#include "league/league_peers.h"
#include "league/league_summary.h"

using namespace gax;

namespace {

void checkSummary(const league::Summary& summary) {
  std::size_t pastGap = 0;
  for (const auto& [board, holding] : summary.boards) {
    if (holding.pastGap.size() > league::kMostPastGapPerBoard)
      fuzz::violated("too many past a gap");
    pastGap += holding.pastGap.size();
    std::uint64_t previous = holding.upTo + 1;
    for (std::uint64_t sequence : holding.pastGap) {
      if (sequence <= previous) fuzz::violated("sequences past the gap out of order");
      previous = sequence;
    }
    if (holding.upTo > 0 && !league::covers(summary, board, holding.upTo)) {
      fuzz::violated("a summary does not cover what it says");
    }
    if (league::covers(summary, board, holding.upTo + 1)) fuzz::violated("covers the gap");
  }
  if (pastGap > league::kMostPastGapInSummary) fuzz::violated("a summary past its bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As the summary of a packet with no entries.
  league::ParsedPacket parsed = league::parsePacket("GAX-LEAGUE 2\n" + std::string(text));
  if (parsed.entries && parsed.summary) {
    checkSummary(parsed.summary->summary);
    league::ParsedPacket again =
        league::parsePacket(league::formatSummaryPacket(*parsed.summary, *parsed.entries));
    if (!again.summary || *again.summary != *parsed.summary) {
      fuzz::violated("a summary written from what was read reads differently");
    }
    static const testing::TestLeague league({"HUB", "NODE1"});
    league::whySummaryRefused(*parsed.summary, league.config("HUB"));
  } else if (parsed.error.empty()) {
    fuzz::violated("a refused summary without a reason");
  }
  // As the peers' file.
  if (std::optional<league::PeerSummaries> peers = league::parsePeerSummaries(text)) {
    for (const auto& [tag, summary] : *peers) checkSummary(summary.summary);
    if (league::parsePeerSummaries(league::formatPeerSummaries(*peers)) != peers) {
      fuzz::violated("the peers' file written from what was read reads differently");
    }
  }
  return 0;
}
