// Recording a finished game, with and without a league, side by side in one run: the
// league adds one signature and one append to the journal, flushed to the disk (and,
// one game in kGamesBetweenScoreFlushes, a flush of the score file).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/score_recording.h"

namespace {

void recordGames(benchmark::State& state, bool withLeague) {
  gax::testing::TempDirectory home;
  gax::testing::TestDoor t;
  t.door.homeDirectory = home.path();
  if (withLeague) gax::testing::TestLeague({"HUB"}).installBoard("HUB", home.path());
  int game = 0;
  for (auto _ : state) {
    t.door.session.userNumber = static_cast<std::int16_t>(1 + game++ % 200);
    t.keyboard.pushText(" ");
    gax::frontend::recordResult(t.door, {30, 19, gax::game::OpponentKind::Computer});
  }
}

void RecordAGameWithoutALeague(benchmark::State& state) {
  recordGames(state, false);
}
void RecordAGameWithTheLeagueJournal(benchmark::State& state) {
  recordGames(state, true);
}

BENCHMARK(RecordAGameWithoutALeague)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordAGameWithTheLeagueJournal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
