// The score bulletin of a full score file (32767 records) and of one an eighth as long
// (4096), in each format, measured in the same run: the bulletin's cost is linear in the
// records when the full file's time is about eight times the smaller one's. Each run
// reads the file under its shared lock, ranks every record and renders the format, as
// `gax --bulletin=FORMAT` does before it writes to standard output. A second group adds
// the atomic write of --output (temporary file, fsync, rename), which the disk decides.
//
//   build/bench/bulletin_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/temp_directory.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_command.h"
#include "frontend/command_line.h"
#include "scores/score_store.h"

namespace {

namespace fs = std::filesystem;
using gax::frontend::BulletinFormat;

constexpr int kFullFile = 32767;
constexpr int kReference = 4096;
// Scores from 0 to 49 and games from 1 to 100, so that the ranking meets many ties.
constexpr int kPieceCounts = 50;
constexpr int kGameCounts = 100;

// A door directory holding a score file of `records` callers, names with code page 437
// letters among them.
class DoorWithScores {
 public:
  explicit DoorWithScores(int records) {
    std::ofstream out(directory_.path() / "gaxscore.dat", std::ios::binary);
    for (int i = 0; i < records; ++i) {
      gax::scores::ScoreRecord record;
      record.highScore = (i * 7919) % kPieceCounts;
      record.userNumber = i + 1;
      record.gamesPlayed = 1 + (i * 104729) % kGameCounts;
      record.handle = gax::scores::makeHandle("Caller \x82" + std::to_string(i));
      out << gax::scores::encodeScoreRecord(record);
    }
  }
  const fs::path& path() const { return directory_.path(); }

 private:
  gax::testing::TempDirectory directory_;
};

std::string formatName(BulletinFormat format) {
  for (const auto& known : gax::frontend::kBulletinFormats) {
    if (known.format == format) return std::string(known.name);
  }
  return {};
}

void runBulletin(benchmark::State& state, bool toFile) {
  const auto format = static_cast<BulletinFormat>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  DoorWithScores door(records);
  std::vector<std::string> arguments{"--bulletin=" + formatName(format)};
  if (toFile) arguments.push_back("--output=" + (door.path() / "bulletin").string());
  const gax::frontend::CommandLine commandLine = gax::frontend::parseCommandLine(arguments);
  std::size_t bytes = 0;
  for (auto _ : state) {
    gax::frontend::BulletinRun run = gax::frontend::runBulletinCommand(commandLine, door.path());
    if (run.exitStatus != 0) {
      state.SkipWithError("the bulletin failed");
      break;
    }
    bytes = toFile ? fs::file_size(door.path() / "bulletin") : run.standardOutput.size();
    benchmark::DoNotOptimize(run);
  }
  state.SetLabel(formatName(format));
  state.counters["records"] = records;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Bulletin(benchmark::State& state) {
  runBulletin(state, false);
}

void BM_BulletinToFile(benchmark::State& state) {
  runBulletin(state, true);
}

void formatsAndSizes(benchmark::internal::Benchmark* bench) {
  for (BulletinFormat format :
       {BulletinFormat::Ansi, BulletinFormat::Ascii, BulletinFormat::Utf8, BulletinFormat::Json}) {
    for (int records : {kReference, kFullFile}) bench->Args({static_cast<int>(format), records});
  }
  bench->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Bulletin)->Apply(formatsAndSizes);
BENCHMARK(BM_BulletinToFile)->Apply(formatsAndSizes);
BENCHMARK_MAIN();
