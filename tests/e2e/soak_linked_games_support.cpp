/*
 * Keeps one record per linked game and judges from it whether both sides finish close together. A
 * game enters through begin, whose returned index the other calls must pass back; each side then
 * moves once from Playing to a final end, and the first side to finish starts a clock. Polling
 * overdue compares that clock with the grace period, while the counts and the summary only read
 * the records. Apart from the ledger, free functions pick a random legal move from a board and
 * look for broken-link notices in a caller's bytes.
 */
#include "e2e/soak_linked_games_support.h"

#include <algorithm>

namespace gax::e2e {
namespace {

constexpr int kLongestMove = 2;  // a jump
constexpr std::array<std::string_view, 2> kBrokenLinkNotices{
    " failed.",  // "The link to NAME failed."
    "The two boards differ",
};

std::size_t index(LinkedSide side) {
  return static_cast<std::size_t>(side);
}

}  // namespace

std::size_t LinkedGameLedger::begin(int challenger, int challenged, Clock::time_point now) {
  Game game;
  game.sessions = {challenger, challenged};
  game.begunAt = now;
  // Unknown is already a final end, so this side can neither start the clock nor be reported as
  // stuck.
  if (challenger == 0) game.ends[index(LinkedSide::Challenger)] = End::Unknown;
  games_.push_back(game);
  return games_.size() - 1;
}

void LinkedGameLedger::resultShown(std::size_t game, LinkedSide side, Clock::time_point now) {
  done(game, side, End::Result, now);
}

void LinkedGameLedger::left(std::size_t game, LinkedSide side, Clock::time_point now) {
  done(game, side, End::Left, now);
}

void LinkedGameLedger::done(std::size_t game, LinkedSide side, End end, Clock::time_point now) {
  Game& played = games_.at(game);
  // The first end stands: a caller who hangs up after seeing the result stays Result, and the
  // clock is not moved.
  if (played.ends[index(side)] != End::Playing) return;
  played.ends[index(side)] = end;
  played.doneAt[index(side)] = now;
  if (!played.firstDoneAt) played.firstDoneAt = now;
}

void LinkedGameLedger::notFollowed(std::size_t game) {
  // Ends already reached are kept; with no side left Playing, overdue has nothing to report for
  // this game.
  for (End& end : games_.at(game).ends) {
    if (end == End::Playing) end = End::Unknown;
  }
}

void LinkedGameLedger::heldUp(std::size_t game, Clock::time_point now) {
  Game& played = games_.at(game);
  // Restarts a grace period that is already running; while neither side is done there is none to
  // extend.
  if (played.firstDoneAt) played.firstDoneAt = now;
}

std::string LinkedGameLedger::summary() const {
  // In the order of the End values, which index it.
  constexpr std::array<std::string_view, 4> kEndNames{"playing", "result", "left", "not followed"};
  std::ostringstream out;
  for (std::size_t number = 0; number < games_.size(); ++number) {
    const Game& game = games_[number];
    out << "linked game " << number + 1 << ":";
    for (std::size_t side = 0; side < game.ends.size(); ++side) {
      out << " session " << game.sessions[side] << " "
          << kEndNames[static_cast<std::size_t>(game.ends[side])];
      if (game.doneAt[side]) {
        out << " after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(*game.doneAt[side] -
                                                                     game.begunAt)
                   .count()
            << " ms";
      }
      out << (side == 0 ? ";" : "\n");
    }
  }
  return out.str();
}

std::vector<LinkedGameLedger::Overdue> LinkedGameLedger::overdue(Clock::time_point now) {
  std::vector<Overdue> faults;
  for (std::size_t number = 0; number < games_.size(); ++number) {
    Game& game = games_[number];
    // With 5 s of grace and a first end at 10 s, a side still playing at 15 s is within it; any
    // later and it is overdue.
    if (game.reported || !game.firstDoneAt || now - *game.firstDoneAt <= kOtherSideDoneWithin) {
      continue;
    }
    for (std::size_t side = 0; side < game.ends.size(); ++side) {
      if (game.ends[side] != End::Playing) continue;
      game.reported = true;
      faults.push_back({game.sessions[side],
                        "linked game " + std::to_string(number + 1) + ": session " +
                            std::to_string(game.sessions[side]) + " still in it " +
                            std::to_string(kOtherSideDoneWithin.count()) + " s after session " +
                            std::to_string(game.sessions[1 - side]) + " was done with it"});
    }
  }
  return faults;
}

int LinkedGameLedger::playedOnBoth() const {
  int played = 0;
  for (const Game& game : games_) {
    if (game.ends[0] == End::Result && game.ends[1] == End::Result) ++played;
  }
  return played;
}

int LinkedGameLedger::endedOnBoth() const {
  int ended = 0;
  for (const Game& game : games_) {
    // Result with Left counts here but not in playedOnBoth; Left on both sides, or an Unknown
    // side, counts in neither.
    const bool seenOnBoth = std::all_of(game.ends.begin(), game.ends.end(), [](End end) {
      return end == End::Result || end == End::Left;
    });
    const bool resultShown =
        std::any_of(game.ends.begin(), game.ends.end(), [](End end) { return end == End::Result; });
    if (seenOnBoth && resultShown) ++ended;
  }
  return ended;
}

std::optional<BoardMove> randomLegalMove(const BoardView& board, Piece own, std::mt19937& random) {
  std::vector<BoardMove> legal;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (board.at(row, column) != own) continue;
      // Offsets of -2 to 2 both ways cover copies and jumps alike; from the corner (1, 1) the
      // bounds leave rows and columns 1 to 3. The piece's own square drops out because it is not
      // empty.
      for (int toRow = row - kLongestMove; toRow <= row + kLongestMove; ++toRow) {
        for (int toColumn = column - kLongestMove; toColumn <= column + kLongestMove; ++toColumn) {
          if (toRow < 1 || toRow > kBoardSize || toColumn < 1 || toColumn > kBoardSize) continue;
          if (board.at(toRow, toColumn) != Piece::Empty) continue;
          legal.push_back({{row, column}, {toRow, toColumn}});
        }
      }
    }
  }
  // Must come before the draw: size() - 1 would wrap around on an empty list.
  if (legal.empty()) return std::nullopt;
  return legal[std::uniform_int_distribution<std::size_t>(0, legal.size() - 1)(random)];
}

// A notice is found only if it lies whole in these bytes. " failed." also matches when a challenge
// fails before a game begins.
bool linkBroke(std::string_view callerBytes) {
  for (std::string_view notice : kBrokenLinkNotices) {
    if (callerBytes.find(notice) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace gax::e2e
