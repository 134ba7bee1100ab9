#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <sstream>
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
  static constexpr std::chrono::seconds kOtherSideDoneWithin{5};

  // The challenged caller of session `challenged` said yes to the caller of session
  // `challenger` (0: the soak cannot tell which session that is, and does not follow that
  // side). Gives the game's number.
  std::size_t begin(int challenger, int challenged, Clock::time_point now);
  // The side cannot see the link for now (its sysop chats with its caller, and the game
  // waits): the other side's grace counts from when it can again.
  void heldUp(std::size_t game, Clock::time_point now);
  // The side showed the game's result.
  void resultShown(std::size_t game, LinkedSide side, Clock::time_point now);
  // A side turned out not to be in the game (the challenge came to nothing after all):
  // neither side's end is checked against the other's.
  void notFollowed(std::size_t game);
  // The side left the game without a result.
  void left(std::size_t game, LinkedSide side, Clock::time_point now);
  // A side still in a game the other side is done with, long since.
  struct Overdue {
    int stuckSession = 0;
    std::string fault;
  };
  // Each such side, reported once.
  std::vector<Overdue> overdue(Clock::time_point now);

  int begun() const { return static_cast<int>(games_.size()); }
  // Games that ended with their result shown on both nodes.
  int playedOnBoth() const;
  // Games whose end both nodes saw: a result on one at least, and on the other a result
  // too or its caller leaving (which the first was told of).
  int endedOnBoth() const;
  // A line for each game: who played, how each side ended and how long after it began.
  std::string summary() const;

 private:
  enum class End { Playing, Result, Left, Unknown };
  struct Game {
    std::array<int, 2> sessions{};
    std::array<End, 2> ends{End::Playing, End::Playing};
    Clock::time_point begunAt;
    std::array<std::optional<Clock::time_point>, 2> doneAt;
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
