// Importing league packets into a board's store: 100,000 entries of 50 boards, first
// into an empty store, then the same packet again (every entry a duplicate). The
// reference, measured in the same run, is libsodium's verify alone over as many
// entries: a fresh import must check every signature, so its figure reads as "so many
// verifies"; a second import checks none.
//
// Run with --benchmark_counters_tabular=true; the entries come in three sizes, to show
// time and memory (max_rss_kib, of the whole process so far) growing in line with them.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "league/league_files.h"
#include "league/league_packet.h"

namespace {

namespace fs = std::filesystem;
using gax::league::EntryLine;

constexpr int kBoards = 50;

const gax::testing::TestLeague& benchLeague() {
  static const gax::testing::TestLeague league = [] {
    std::vector<std::string> tags;
    for (int i = 0; i < kBoards; ++i) tags.push_back("BOARD" + std::to_string(i));
    return gax::testing::TestLeague(tags);
  }();
  return league;
}

// `count` entries signed by their boards, made once per size.
const std::vector<EntryLine>& entries(std::size_t count) {
  static std::map<std::size_t, std::vector<EntryLine>> made;
  std::vector<EntryLine>& list = made[count];
  if (list.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string board = "BOARD" + std::to_string(i % kBoards);
      const int caller = static_cast<int>(i % 49);
      list.push_back(benchLeague().entry(board, i / kBoards + 1, "caller" + std::to_string(i % 997),
                                         caller, static_cast<int>((i * 7) % (50 - caller))));
    }
  }
  return list;
}

long maxRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct BenchBoard {
  BenchBoard() {
    benchLeague().installBoard("BOARD0", door.path());
    board = std::move(gax::league::loadLeagueBoard(door.path()).board);
    files = gax::league::LeagueFiles{door.path(), door.path() / "gaxscore.dat"};
  }
  gax::testing::TempDirectory door;
  std::optional<gax::league::LeagueBoard> board;
  gax::league::LeagueFiles files;
};

fs::path packetFile(const BenchBoard& bench, std::size_t count) {
  const fs::path packet = bench.door.path() / "in.gxl";
  std::ofstream(packet, std::ios::binary) << gax::league::formatPacket(entries(count));
  return packet;
}

void VerifyEverySignatureAlone(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<EntryLine>& list = entries(count);
  const gax::league::LeagueConfig config = benchLeague().config("BOARD0");
  for (auto _ : state) {
    std::size_t valid = 0;
    for (const EntryLine& entry : list) {
      valid += gax::league::hasValidSignature(
          entry.entry,
          gax::league::keyFor(config.roster, entry.entry.board, entry.entry.sequence)->publicKey);
    }
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void ImportIntoAnEmptyStore(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  BenchBoard bench;
  const fs::path packet = packetFile(bench, count);
  auto log = [](const std::string&) {};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(bench.files.store());
    state.ResumeTiming();
    gax::league::ImportResult result =
        gax::league::importPackets(bench.files, *bench.board, {packet}, log);
    if (result.packets.at(0).report.added != count) state.SkipWithError("entries lost");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.counters["max_rss_kib"] = static_cast<double>(maxRssKib());
}

void ImportTheSamePacketAgain(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  BenchBoard bench;
  const fs::path packet = packetFile(bench, count);
  auto log = [](const std::string&) {};
  gax::league::importPackets(bench.files, *bench.board, {packet}, log);
  for (auto _ : state) {
    gax::league::ImportResult result =
        gax::league::importPackets(bench.files, *bench.board, {packet}, log);
    if (result.packets.at(0).report.alreadyKnown != count) state.SkipWithError("not duplicates");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.counters["max_rss_kib"] = static_cast<double>(maxRssKib());
}

#define ENTRY_COUNTS Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
BENCHMARK(VerifyEverySignatureAlone)->ENTRY_COUNTS;
BENCHMARK(ImportIntoAnEmptyStore)->ENTRY_COUNTS;
BENCHMARK(ImportTheSamePacketAgain)->ENTRY_COUNTS;

}  // namespace

BENCHMARK_MAIN();
