// A packet of any bytes, as an inbound may hold: it is read or refused, never more;
// what is read is exactly what would be written for it (but for CR LF line ends and
// lines of later kinds), and merges into a store that stays in its one order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "fuzz_support.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_table.h"

using namespace gax;

namespace {

const testing::TestLeague& fuzzLeague() {
  static const testing::TestLeague league({"HUB", "NODE1", "NODE2"});
  return league;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  league::ParsedPacket parsed = league::parsePacket(text);
  if (!parsed.entries) {
    if (parsed.error.empty()) fuzz::violated("a refused packet without a reason");
    return 0;
  }
  const std::string written = parsed.summary
                                  ? league::formatSummaryPacket(*parsed.summary, *parsed.entries)
                                  : league::formatPacket(*parsed.entries);
  const bool plain = text.find('\r') == std::string_view::npos && parsed.skippedLines == 0;
  if (plain && written != text)
    fuzz::violated("a packet read back is not the packet written for it");
  league::ParsedPacket again = league::parsePacket(written);
  if (!again.entries || again.entries->size() != parsed.entries->size() ||
      again.summary != parsed.summary) {
    fuzz::violated("a packet written from what was read reads differently");
  }
  const testing::TestLeague& league = fuzzLeague();
  std::vector<league::EntryLine> store = {league.entry("HUB", 1), league.entry("NODE1", 2)};
  league::putInSetOrder(store);
  const std::size_t before = store.size();
  league::MergeReport report = league::mergeEntries(store, *parsed.entries, league.config("HUB"));
  if (store.size() != before + report.added) fuzz::violated("the merge lost or made entries");
  std::vector<league::EntryLine> sorted = store;
  league::putInSetOrder(sorted);
  if (league::formatPacket(sorted) != league::formatPacket(store)) {
    fuzz::violated("the store is out of its order");
  }
  // Merging the same again changes nothing.
  const std::string once = league::formatPacket(store);
  league::mergeEntries(store, *parsed.entries, league.config("HUB"));
  if (league::formatPacket(store) != once) fuzz::violated("a second merge changed the store");
  league::leagueTable(store);
  return 0;
}
