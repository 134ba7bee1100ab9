/*
 * Plays the caller's keys in tests by watching the console output and typing only when it ends in
 * a prompt. One keyboard releases prepared batches of keys, one batch per prompt; the other feeds
 * the output to a model of the screen and picks a legal move from the board shown there. Both hand
 * keys out singly through readKey and remember how much output they have answered. Broken rules
 * seen on the screen are gathered as faults while play goes on.
 */
#include "game/robot_caller_support.h"

#include <cstdlib>

namespace gax::testing {

namespace {

// A move prompt prints blanks and then erases them, so its output ends with this sequence until a
// key is echoed.
constexpr std::string_view kErase = "\b \b";
constexpr std::string_view kPressAnyKey = "<Press Any KEY> ";
constexpr std::string_view kComputerMoves = "Computer Moves ";
constexpr std::size_t kMoveTextLength = 5;  // "A7 A6"

constexpr int kCallerFromRow = 16;
constexpr int kCallerToRow = 17;
constexpr int kSysopFromRow = 18;
constexpr int kSysopToRow = 19;
constexpr int kCallerScoreRow = 13;
constexpr int kOpponentScoreRow = 14;
// Counted from 1, like screen columns; countOnRow subtracts one to index the text.
constexpr std::size_t kCountColumn = 29;  // the count's sign position

// Takes the key off the front of the caller's string; an empty string reads as no key pressed.
platform::LocalKey typeNext(std::string& typing) {
  if (typing.empty()) return platform::LocalKey::none();
  const auto key = static_cast<std::uint8_t>(typing.front());
  typing.erase(0, 1);
  return platform::LocalKey::character(key);
}

std::string squareKeys(int row, int column) {
  return {game::rowLetter(row), game::columnDigit(column)};
}

// Looks at the 3 by 3 block around the target, cut off at the board's edge: for A1 only four
// squares are read.
int aroundTarget(const AnsiScreen& screen, int row, int column, game::Side side) {
  int count = 0;
  for (int r = row - 1; r <= row + 1; ++r) {
    for (int c = column - 1; c <= column + 1; ++c) {
      if (r >= 1 && r <= game::kBoardSize && c >= 1 && c <= game::kBoardSize &&
          screen.pieceAt(r, c) == side) {
        ++count;
      }
    }
  }
  return count;
}

// A move of no distance needs no test of its own: its square cannot both hold the side's piece and
// be empty.
bool legalOnScreen(const AnsiScreen& screen, const ScreenMove& move, game::Side side) {
  const int rowDistance = std::abs(move.toRow - move.fromRow);
  const int columnDistance = std::abs(move.toColumn - move.fromColumn);
  return screen.pieceAt(move.fromRow, move.fromColumn) == side &&
         screen.pieceAt(move.toRow, move.toColumn) == game::kEmpty && rowDistance <= 2 &&
         columnDistance <= 2;
}

// Leading spaces are skipped and reading stops at the first character that is no digit. The row's
// text must be at least 28 characters long, or substr throws.
int countOnRow(const AnsiScreen& screen, int row) {
  return std::atoi(screen.rowText(row).substr(kCountColumn - 1).c_str());
}

}  // namespace

door::DoorContext doorWithKeyboard(TestDoor& base, platform::Keyboard& keyboard) {
  door::DoorContext door(door::Devices{base.uart, base.console, keyboard, base.screen, base.speaker,
                                       base.clock, base.waiter, base.memory, base.random,
                                       base.process});
  door.session = base.door.session;
  return door;
}

bool waitingAtPrompt(std::string_view output) {
  return output.ends_with(kErase) || output.ends_with(kPressAnyKey);
}

platform::LocalKey PromptedKeyboard::readKey() {
  const std::string& output = console_.output();
  // The prompt stays at the end of the output until something more is printed, so without the size
  // test one prompt would use up several batches.
  if (typing_.empty() && !batches_.empty() && output.size() > answeredAt_ &&
      waitingAtPrompt(output)) {
    typing_ = batches_.front();
    batches_.pop_front();
    answeredAt_ = output.size();
  }
  return typeNext(typing_);
}

platform::LocalKey RobotPlayer::readKey() {
  const std::string& output = console_.output();
  if (typing_.empty() && output.size() > answeredAt_ && waitingAtPrompt(output)) {
    // Marked before the answer is chosen, so a prompt that gets no keys is not tried again and is
    // left idle.
    answeredAt_ = output.size();
    catchUp();
    answerPrompt();
  }
  return typeNext(typing_);
}

// Cuts the output at each announced computer move, so that the move is checked against the board
// before any later output changes it. An announcement cut short at the end is fed as plain text,
// unchecked.
void RobotPlayer::catchUp() {
  const std::string& output = console_.output();
  while (fed_ < output.size()) {
    const std::size_t found = output.find(kComputerMoves, fed_);
    if (found == std::string::npos ||
        found + kComputerMoves.size() + kMoveTextLength > output.size()) {
      screen_.feed(std::string_view(output).substr(fed_));
      fed_ = output.size();
      return;
    }
    // The board as it stands when the computer announces its move.
    screen_.feed(std::string_view(output).substr(fed_, found - fed_));
    checkComputerMove(
        std::string_view(output).substr(found + kComputerMoves.size(), kMoveTextLength));
    fed_ = found;
    const std::size_t lineEnd = found + kComputerMoves.size() + kMoveTextLength;
    screen_.feed(std::string_view(output).substr(fed_, lineEnd - fed_));
    fed_ = lineEnd;
  }
}

void RobotPlayer::answerPrompt() {
  const int row = screen_.cursorRow();
  // The cursor's row tells whose pick this is and whether it wants the start or the target square.
  if (row == kCallerFromRow || row == kSysopFromRow) {
    if (!firstPrompt_) firstPrompt_ = screen_;
    checkScoreLines();
    if (movesTyped_ >= kMoveLimit) {
      faults_.push_back("the game did not end within the move limit");
      return;  // left idle, the prompt gives up and ends the program
    }
    const game::Side side = row == kCallerFromRow ? game::kCaller : game::kOpponent;
    planned_ = chooseMove(side);
    if (!planned_) {
      faults_.push_back("asked for a move of side " + std::to_string(side) + " that has none");
      return;
    }
    ++movesTyped_;
    // The target stays in planned_ for the next prompt, which types it without choosing again.
    typing_ = squareKeys(planned_->fromRow, planned_->fromColumn);
  } else if ((row == kCallerToRow || row == kSysopToRow) && planned_) {
    typing_ = squareKeys(planned_->toRow, planned_->toColumn);
  } else {
    faults_.push_back("a prompt on row " + std::to_string(row) + " the robot cannot answer");
  }
}

// Copies before jumps, most conversions first; of equals, the first in reading order.
std::optional<ScreenMove> RobotPlayer::chooseMove(game::Side side) const {
  std::optional<ScreenMove> best;
  int bestScore = 0;
  for (int row = 1; row <= game::kBoardSize; ++row) {
    for (int column = 1; column <= game::kBoardSize; ++column) {
      for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
          const ScreenMove move{row, column, row + dr, column + dc};
          if (move.toRow < 1 || move.toRow > game::kBoardSize || move.toColumn < 1 ||
              move.toColumn > game::kBoardSize || !legalOnScreen(screen_, move, side)) {
            continue;
          }
          const bool copy = std::abs(dr) <= 1 && std::abs(dc) <= 1;
          // Doubling the conversions lets a copy only break ties: with three conversions a copy
          // scores 7 and a jump 6, while a copy with two scores 5.
          const int score =
              2 * aroundTarget(screen_, move.toRow, move.toColumn, game::otherSide(side)) +
              (copy ? 1 : 0);
          // The test for no best yet admits a jump that converts nothing, whose score of 0 would
          // never beat the starting 0.
          if (!best || score > bestScore) {
            best = move;
            bestScore = score;
          }
        }
      }
    }
  }
  return best;
}

void RobotPlayer::checkComputerMove(std::string_view text) {
  computerMoves_.emplace_back(text);
  // Letters count from A as 1: "A7 B6" becomes row 1, column 7 to row 2, column 6. catchUp passes
  // five characters, so these indexes exist.
  const ScreenMove move{text[0] - 64, text[1] - 48, text[3] - 64, text[4] - 48};
  if (text[2] != ' ' || !legalOnScreen(screen_, move, game::kOpponent)) {
    faults_.push_back("computer move " + std::string(text) + " is not legal on the board shown");
  }
}

void RobotPlayer::checkScoreLines() {
  const int shownCaller = countOnRow(screen_, kCallerScoreRow);
  const int shownOpponent = countOnRow(screen_, kOpponentScoreRow);
  if (shownCaller != screen_.piecesOf(game::kCaller) ||
      shownOpponent != screen_.piecesOf(game::kOpponent)) {
    faults_.push_back("score lines " + std::to_string(shownCaller) + "/" +
                      std::to_string(shownOpponent) + " disagree with the board");
  }
}

}  // namespace gax::testing
