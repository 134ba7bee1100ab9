// A whole game against the computer, played by the scripted caller of the game tests at
// the local keyboard, with every wait taking no time: the CPU a game costs apart from
// its waits. The reference is one computer search on a crowded board in the same run,
// so the game's figure reads as "so many searches" on any machine.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "door/door_context.h"
#include "doubles/test_door.h"
#include "game/board_diagram_support.h"
#include "game/computer_player.h"
#include "game/robot_caller_support.h"
#include "game/rules.h"
#include "game/turn_loop.h"
#include "platform/posix/std_random_source.h"

namespace {

using gax::game::OpponentKind;

void WholeSeededGameAgainstTheComputer(benchmark::State& state) {
  int second = 0;
  long moves = 0;
  for (auto _ : state) {
    gax::testing::TestDoor t;
    t.clock.setTime(12, 0, second++ % 60);
    gax::testing::RobotPlayer robot(t.console);
    gax::door::DoorContext door = gax::testing::doorWithKeyboard(t, robot);
    benchmark::DoNotOptimize(gax::game::startGame(door, OpponentKind::Computer));
    moves += robot.movesTyped();
  }
  state.counters["caller_moves_per_game"] =
      benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kAvgIterations);
}
BENCHMARK(WholeSeededGameAgainstTheComputer)->Unit(benchmark::kMillisecond);

// A crowded mid-game position: the reference search.
gax::game::GameState crowdedBoard() {
  return gax::testing::stateFrom(
      {"OOXX.XO", "OX.OXXO", "XXO.OOX", "O.XXO.X", "XO.OX.O", "OXX.OXX", "X.OO.XO"});
}

void ReferenceOneComputerSearch(benchmark::State& state) {
  gax::game::GameState game = crowdedBoard();
  gax::platform::StdRandomSource random;
  random.seed(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        gax::game::findMoves(game, gax::game::kOpponent, gax::game::fixedScanOrder(), random));
  }
}
BENCHMARK(ReferenceOneComputerSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
