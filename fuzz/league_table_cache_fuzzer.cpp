// The league table's tallies of any bytes, made whole (the digest of its end line
// right), as a file left by anyone may hold them: read or refused, never more; what is
// read comes back the same when written and read again, and takes entries and gives a
// table without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doubles/test_league.h"
#include "fuzz_support.h"
#include "league/league_table_cache.h"
#include "league/league_text.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const testing::TestLeague league({"HUB", "NODE1"});
  const std::string body = std::string(league::kTableCacheHeader) + "\n" +
                           std::string(reinterpret_cast<const char*>(data), size);
  const std::string text = body + "end " + league::toHex(league::digestOf(body)) + "\n";
  std::optional<league::TableCache> cache = league::parseTableCache(text);
  if (!cache) return 0;
  const std::string written = league::formatTableCache(*cache);
  if (league::parseTableCache(written) != cache) {
    fuzz::violated("tallies written from what was read read differently");
  }
  if (written != text) fuzz::violated("tallies read from a form they are never written in");
  league::EntryLine entry = league.entry("NODE1", 1);
  entry.signer = league.key("NODE1").publicKey();
  const league::Roster roster = league.config("HUB").roster;
  league::addStoreEntry(cache->tally, entry, roster);
  league::addJournalEntry(cache->tally, league.entry("HUB", 2), roster);
  league::tableOf(cache->tally);
  return 0;
}
