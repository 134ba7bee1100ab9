// The move search on fixed boards: the test search of a turn (fixed order), the
// computer's own search (drawn order, search and sort), and a reference loop that only
// draws as many random numbers as a search does, so that the figures can be read as
// ratios on any machine. Each also reports the heap allocations per search, which must
// be zero.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "game/computer_player.h"
#include "game/game_types.h"
#include "platform/posix/std_random_source.h"

namespace {

// Counts every allocation of the process, so that a benchmark can tell whether the
// code it measures allocates.
std::atomic<long> allocations{0};

}  // namespace

// GCC takes the free() below for a mismatch with the replaced operator new it cannot see
// through; the pair is matched, both on malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

using gax::game::GameState;
using gax::game::kBoardSize;
using gax::game::Side;

using Diagram = std::array<std::string_view, kBoardSize>;

// Mid-game, 37 pieces and 12 empty squares: O 18, X 19.
constexpr Diagram kCrowded{"OOX.XXX", "O.XXO.X", "OOX.OXX", "X.OO.OX",
                           "XXO.XO.", "O.XXOO.", ".OXX.OO"};
// Early game, 12 pieces spread out: fewer pieces to visit, as many moves to sort.
constexpr Diagram kOpen{"O.....X", ".O...X.", "..O.X..", ".......",
                        "..X.O..", ".X...O.", "X.....O"};

constexpr std::array<const Diagram*, 2> kBoards{&kCrowded, &kOpen};
constexpr std::uint32_t kSeed = 12345;
constexpr int kOffsetsPerPiece = 25;

GameState stateFrom(const Diagram& rows) {
  GameState state;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      const char square = rows[row - 1][column - 1];
      const Side side = square == 'O'   ? gax::game::kCaller
                        : square == 'X' ? gax::game::kOpponent
                                        : gax::game::kEmpty;
      state.board[row][column] = side;
      if (side != gax::game::kEmpty) ++state.counts[side];
    }
  }
  return state;
}

void reportPerSearch(benchmark::State& bench, long allocationsBefore, long draws) {
  const auto searches = static_cast<double>(bench.iterations());
  bench.counters["allocs"] =
      static_cast<double>(allocations.load(std::memory_order_relaxed) - allocationsBefore) /
      searches;
  bench.counters["draws"] = static_cast<double>(draws);
}

void BM_FindMovesFixedOrder(benchmark::State& bench) {
  GameState state = stateFrom(*kBoards[bench.range(0)]);
  gax::platform::StdRandomSource random;
  random.seed(kSeed);
  const gax::game::ScanOrder order = gax::game::fixedScanOrder();
  long moves = 0;
  const long before = allocations.load(std::memory_order_relaxed);
  for (auto _ : bench) {
    moves += gax::game::findMoves(state, gax::game::kOpponent, order, random);
    benchmark::DoNotOptimize(state.currentMove);
  }
  reportPerSearch(bench, before, kOffsetsPerPiece * state.counts[gax::game::kOpponent]);
  bench.counters["moves"] = static_cast<double>(moves) / static_cast<double>(bench.iterations());
}

void BM_ComputerSearch(benchmark::State& bench) {
  GameState state = stateFrom(*kBoards[bench.range(0)]);
  gax::platform::StdRandomSource random;
  random.seed(kSeed);
  long moves = 0;
  const long before = allocations.load(std::memory_order_relaxed);
  for (auto _ : bench) {
    moves += gax::game::searchComputerMove(state, random) ? state.candidates.count : 0;
    benchmark::DoNotOptimize(state.currentMove);
  }
  reportPerSearch(bench, before, 2 + kOffsetsPerPiece * state.counts[gax::game::kOpponent]);
  bench.counters["moves"] = static_cast<double>(moves) / static_cast<double>(bench.iterations());
}

// The same number of draws as one fixed-order search, and nothing else.
void BM_RandomDrawsOnly(benchmark::State& bench) {
  const GameState state = stateFrom(*kBoards[bench.range(0)]);
  gax::platform::StdRandomSource random;
  random.seed(kSeed);
  gax::platform::RandomSource& source = random;
  const long draws = kOffsetsPerPiece * state.counts[gax::game::kOpponent];
  const long before = allocations.load(std::memory_order_relaxed);
  for (auto _ : bench) {
    double sum = 0;
    for (long draw = 0; draw < draws; ++draw) sum += source.next();
    benchmark::DoNotOptimize(sum);
  }
  reportPerSearch(bench, before, draws);
}

// Argument 0 is the crowded board, 1 the open one.
BENCHMARK(BM_FindMovesFixedOrder)->Arg(0)->Arg(1);
BENCHMARK(BM_ComputerSearch)->Arg(0)->Arg(1);
BENCHMARK(BM_RandomDrawsOnly)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
