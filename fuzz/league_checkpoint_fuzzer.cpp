// Checkpoints of any bytes, as a packet or the file of checkpoints may hold them: read
// or refused, never more; what is read comes back the same when written and read
// again, is refused unless its board signed it, and makes a table without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doubles/test_league.h"
#include "fuzz_support.h"
#include "league/league_checkpoints_file.h"
#include "league/league_packet.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const testing::TestLeague league({"HUB", "NODE1"});
  std::optional<league::HeldCheckpoints> held =
      league::parseCheckpointsFile("GAX-LEAGUE-CHECKPOINTS 1\n" + std::string(text));
  if (!held) return 0;
  if (league::parseCheckpointsFile(league::formatCheckpointsFile(*held)) != held) {
    fuzz::violated("checkpoints written from what was read read differently");
  }
  std::vector<league::Checkpoint> checkpoints;
  for (const auto& [board, checkpoint] : *held) {
    if (checkpoint.board != board) fuzz::violated("a checkpoint filed under another board");
    if (!league::whyCheckpointRefused(checkpoint, league.config("HUB"))) {
      fuzz::violated("a checkpoint no key of the roster signed is taken");
    }
    checkpoints.push_back(checkpoint);
  }
  league::leagueTable({league.entry("NODE1", 1)}, checkpoints);
  // In a packet too.
  league::SignedSummary summary{"HUB", 1, {}, std::string(64, '\0')};
  league::ParsedPacket parsed =
      league::parsePacket(league::formatSummaryPacket(summary, {}, checkpoints));
  if (!parsed.entries || parsed.checkpoints != checkpoints) {
    fuzz::violated("checkpoints in a packet read differently");
  }
  return 0;
}
