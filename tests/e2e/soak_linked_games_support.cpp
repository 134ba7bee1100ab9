#include "e2e/soak_linked_games_support.h"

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

std::size_t LinkedGameLedger::begin(int challenger, int challenged) {
  Game game;
  game.sessions = {challenger, challenged};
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
  if (played.ends[index(side)] != End::Playing) return;
  played.ends[index(side)] = end;
  if (!played.firstDoneAt) played.firstDoneAt = now;
}

std::vector<std::string> LinkedGameLedger::overdue(Clock::time_point now) {
  std::vector<std::string> faults;
  for (std::size_t number = 0; number < games_.size(); ++number) {
    Game& game = games_[number];
    if (game.reported || !game.firstDoneAt || now - *game.firstDoneAt <= kOtherSideDoneWithin) {
      continue;
    }
    for (std::size_t side = 0; side < game.ends.size(); ++side) {
      if (game.ends[side] != End::Playing) continue;
      game.reported = true;
      faults.push_back("linked game " + std::to_string(number + 1) + ": session " +
                       std::to_string(game.sessions[side]) + " still in it " +
                       std::to_string(kOtherSideDoneWithin.count()) + " s after session " +
                       std::to_string(game.sessions[1 - side]) + " was done with it");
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

std::optional<BoardMove> randomLegalMove(const BoardView& board, Piece own, std::mt19937& random) {
  std::vector<BoardMove> legal;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (board.at(row, column) != own) continue;
      for (int toRow = row - kLongestMove; toRow <= row + kLongestMove; ++toRow) {
        for (int toColumn = column - kLongestMove; toColumn <= column + kLongestMove; ++toColumn) {
          if (toRow < 1 || toRow > kBoardSize || toColumn < 1 || toColumn > kBoardSize) continue;
          if (board.at(toRow, toColumn) != Piece::Empty) continue;
          legal.push_back({{row, column}, {toRow, toColumn}});
        }
      }
    }
  }
  if (legal.empty()) return std::nullopt;
  return legal[std::uniform_int_distribution<std::size_t>(0, legal.size() - 1)(random)];
}

bool linkBroke(std::string_view callerBytes) {
  for (std::string_view notice : kBrokenLinkNotices) {
    if (callerBytes.find(notice) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace gax::e2e
