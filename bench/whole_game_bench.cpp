// A whole game against the computer, played by the scripted caller of the game tests at
// the local keyboard, with every wait taking no time: the CPU a game costs apart from
// its waits. The reference is one computer search on a crowded board in the same run,
// so the game's figure reads as "so many searches" on any machine.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "door/door_context.h"
#include "doubles/test_door.h"
#include "game/computer_player.h"
#include "game/robot_caller_support.h"
#include "game/rules.h"
#include "game/turn_loop.h"
#include "platform/std_random_source.h"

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
  gax::game::GameState state;
  constexpr const char* kRows[] = {"OOXX.XO", "OX.OXXO", "XXO.OOX", "O.XXO.X",
                                   "XO.OX.O", "OXX.OXX", "X.OO.XO"};
  for (int row = 1; row <= gax::game::kBoardSize; ++row) {
    for (int column = 1; column <= gax::game::kBoardSize; ++column) {
      const char cell = kRows[row - 1][column - 1];
      const gax::game::Side side = cell == 'O'   ? gax::game::kCaller
                                   : cell == 'X' ? gax::game::kOpponent
                                                 : gax::game::kEmpty;
      state.board[row][column] = side;
      if (side != gax::game::kEmpty) ++state.counts[side];
    }
  }
  return state;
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
