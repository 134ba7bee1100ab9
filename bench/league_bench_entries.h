#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "doubles/test_league.h"
#include "league/league_entry.h"

// What the league benches share: the entries their generator signs, and a stopwatch.
namespace gax::bench {

// Boards of a bench league are named BOARD0, BOARD1 ... in turn.
inline constexpr int kLeagueBenchBoards = 50;
inline constexpr int kCallersABoard = 49;
inline constexpr int kCallerNames = 997;
inline constexpr int kPiecesInAGame = 50;

// The `index`th entry of the league: board by board in turn, signed by its board's key.
inline league::EntryLine leagueBenchEntry(const testing::TestLeague& league, std::size_t index) {
  const std::string board = "BOARD" + std::to_string(index % kLeagueBenchBoards);
  const int caller = static_cast<int>(index % kCallersABoard);
  league::EntryLine entry = league.entry(board, index / kLeagueBenchBoards + 1,
                                         "caller" + std::to_string(index % kCallerNames), caller,
                                         static_cast<int>((index * 7) % (kPiecesInAGame - caller)));
  entry.signer = league.key(board).publicKey();
  return entry;
}

// The wall time of `work`, in seconds.
inline double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace gax::bench
