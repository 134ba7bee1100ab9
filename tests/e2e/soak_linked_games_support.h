#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e/game_robot_support.h"

namespace gax::e2e {

// The games between callers on two nodes that the soak saw begin, and how each side of
// each ended: with the game's result on its screen, or by leaving it (its caller hung up,
// its node ended). Once one side is done, the other must be done soon after: the link
// tells it at once.

enum class LinkedSide { Challenger = 0, Challenged = 1 };

class LinkedGameLedger {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after one side is done the other may still be in the game.
  static constexpr std::chrono::seconds kOtherSideDoneWithin{3};

  // The challenged caller of session `challenged` said yes to the caller of session
  // `challenger`. Gives the game's number.
  std::size_t begin(int challenger, int challenged);
  // The side showed the game's result.
  void resultShown(std::size_t game, LinkedSide side, Clock::time_point now);
  // The side left the game without a result.
  void left(std::size_t game, LinkedSide side, Clock::time_point now);
  // One line for each side still in a game the other side is done with, long since;
  // each reported once.
  std::vector<std::string> overdue(Clock::time_point now);

  int begun() const { return static_cast<int>(games_.size()); }
  // Games that ended with their result shown on both nodes.
  int playedOnBoth() const;

 private:
  enum class End { Playing, Result, Left };
  struct Game {
    std::array<int, 2> sessions{};
    std::array<End, 2> ends{End::Playing, End::Playing};
    std::optional<Clock::time_point> firstDoneAt;
    bool reported = false;
  };
  void done(std::size_t game, LinkedSide side, End end, Clock::time_point now);
  std::vector<Game> games_;
};

// A move of `own`'s pieces that the rules allow on `board`, picked at random: a copy to
// a neighbouring empty square or a jump to one two away. Nothing when `own` cannot move.
std::optional<BoardMove> randomLegalMove(const BoardView& board, Piece own, std::mt19937& random);

// What the link says when a linked game broke: never between two sound nodes.
bool linkBroke(std::string_view callerBytes);

}  // namespace gax::e2e
