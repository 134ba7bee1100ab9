// Roster lines of any bytes after a fixed head: refused with a reason, or read into
// keys that each sign a range of their own, whose text read again is the same roster.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "league/league_config.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string lines(reinterpret_cast<const char*>(data), size);
  const std::string head = "league FUZZ\nboard-tag HUB\nboard HUB " + std::string(64, 'a') + "\n";
  league::ParsedConfig parsed = league::parseLeagueConfig(head + lines);
  if (!parsed.config) {
    if (parsed.error.empty()) fuzz::violated("a refused roster without a reason");
    return 0;
  }
  const league::Roster& roster = parsed.config->roster;
  for (const auto& [tag, keys] : roster) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const league::RosterKey* first = league::keyFor(roster, tag, keys[i].from);
      if (first != &keys[i]) fuzz::violated("a key does not sign its first sequence");
      if (i + 1 < keys.size() && league::keyFor(roster, tag, keys[i + 1].from - 1) != &keys[i]) {
        fuzz::violated("a key does not sign up to the next one's range");
      }
    }
    if (league::keyFor(roster, tag, 0) != nullptr && keys.front().from > 0) {
      fuzz::violated("a sequence before every range has a key");
    }
  }
  league::ParsedConfig again =
      league::parseLeagueConfig("league FUZZ\nboard-tag HUB\n" + league::rosterText(roster));
  if (!again.config || again.config->roster != roster) {
    fuzz::violated("the roster's text reads as another roster");
  }
  return 0;
}
