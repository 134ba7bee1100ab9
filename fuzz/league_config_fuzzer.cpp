// A league configuration of any bytes: read with an error that names a line within
// the file, or read into a roster that holds this board and only well-formed tags.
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
  for (const auto& [tag, key] : config.roster) {
    if (!league::isBoardTag(tag) || key.size() != 32) fuzz::violated("a bad roster line accepted");
  }
  return 0;
}
