// A league configuration of any bytes: read with an error that names a line within
// the file, or read into a roster that holds this board, only well-formed tags, and
// for each board keys whose ranges do not overlap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "league/league_config.h"
#include "league/league_text.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  league::ParsedConfig parsed = league::parseLeagueConfig(text);
  if (!parsed.config) {
    if (parsed.error.empty()) fuzz::violated("a refused configuration without a reason");
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (parsed.line > lines + 1) fuzz::violated("an error on a line past the end");
    return 0;
  }
  const league::LeagueConfig& config = *parsed.config;
  if (!league::isLeagueName(config.league)) fuzz::violated("a bad league name accepted");
  if (config.roster.count(config.boardTag) == 0) fuzz::violated("this board is off the roster");
  for (const auto& [tag, keys] : config.roster) {
    if (!league::isBoardTag(tag) || keys.empty()) fuzz::violated("a bad roster line accepted");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].publicKey.size() != 32 || keys[i].from == 0) fuzz::violated("a bad key accepted");
      if (i > 0 && keys[i].from <= keys[i - 1].from) fuzz::violated("two keys for one range");
      if (league::keyFor(config.roster, tag, keys[i].from) != &keys[i]) {
        fuzz::violated("a key does not sign its own first sequence");
      }
    }
  }
  return 0;
}
