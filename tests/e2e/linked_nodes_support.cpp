/*
 * Runs two gax programs as two nodes over one shared directory and keeps a model of the board to
 * compare with their screens. LinkedNodes::start() must succeed first: it writes a drop file per
 * node, launches both programs and waits for both menus; challengeAccepted() then continues from
 * challenge(). Waits go through LinkedNodes::waitUntil(), which serves the two runs in turn.
 * OracleGame needs no program: play() applies a move and settles whose turn is next, and
 * moveKeys() turns a move into keystrokes.
 */
#include "e2e/linked_nodes_support.h"

#include "doubles/peer_board.h"
#include "game/computer_player.h"
#include "game/rules.h"

namespace gax::e2e {
namespace {

constexpr auto kPumpSlice = std::chrono::milliseconds(5);
constexpr int kFirstNode = 1;
constexpr int kSecondNode = 2;
// Line numbers within door32.sys count from 1.
constexpr int kCommTypeLine = 1;
constexpr std::string_view kSerialCommType = "1";
constexpr int kUserNumberLine = 5;
constexpr int kAliasLine = 7;
constexpr int kNodeLine = 11;

std::string nodeDropFile(std::string_view name, int node, CallerLine line) {
  std::string text = dropFileFixture("door32-stdio/door32.sys");
  if (line == CallerLine::SecondPty) text = withLine(text, kCommTypeLine, kSerialCommType);
  text = withLine(text, kAliasLine, name);
  // Users 1 and 2 of the board: records 1 and 2 of the score file.
  text = withLine(text, kUserNumberLine, std::to_string(node));
  return withLine(text, kNodeLine, std::to_string(node));
}

bool canMove(const game::GameState& state, game::Side side) {
  // The scan gets a copy, so asking whether a side can move leaves the real game as it was.
  game::GameState scratch = state;
  return game::findEveryMove(scratch, side, game::fixedScanOrder()) > 0;
}

}  // namespace

bool linkMenuShown(const VtScreen& screen) {
  const std::string row = screen.readRow(kLinkMenuPromptRow);
  // The cursor test rejects a prompt that is still being written: a row of 40 characters counts
  // only once the cursor stands in column 42.
  return row.starts_with("Select [") && row.ends_with("mins]:") &&
         screen.cursor() == CursorPosition{kLinkMenuPromptRow, static_cast<int>(row.size()) + 2};
}

bool waitingShown(const VtScreen& screen, std::string_view name) {
  return screen.readRow(kWaitingRow) == "Waiting for " + std::string(name) + "...";
}

LinkedNodes::LinkedNodes(std::vector<std::string> environment, CallerLine line)
    : environment_(std::move(environment)), line_(line) {
  // Both runs share directory_, which is declared before them and so is destroyed after them.
  first_.emplace(directory_.path());
  second_.emplace(directory_.path());
}

::testing::AssertionResult LinkedNodes::start() {
  first_->addFile("node1/door32.sys", nodeDropFile(kFirstName, kFirstNode, line_));
  second_->addFile("node2/door32.sys", nodeDropFile(kSecondName, kSecondNode, line_));
  auto arguments = [&](std::string_view node) {
    std::vector<std::string> words{"-DOOR32"};
    if (line_ == CallerLine::Stdio) words.emplace_back("-STDIO");
    words.emplace_back("-LINK");
    words.push_back((directory() / node).string());
    return words;
  };
  auto started = second_->start(arguments("node2"), line_, environment_);
  if (!started) return started;
  started = first_->start(arguments("node1"), line_, environment_);
  if (!started) return started;
  return waitUntil(
      [&] { return linkMenuShown(first_->caller()) && linkMenuShown(second_->caller()); },
      "both menus");
}

::testing::AssertionResult LinkedNodes::waitUntil(const std::function<bool()>& condition,
                                                  std::string_view what,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each run gets a slice in turn, so neither program's output is left waiting while the other
    // is watched. A failed slice only means "not yet". The deadline is looked at once per round,
    // and a timeout of zero fails without testing the condition.
    for (GaxRun* run : {&*first_, &*second_}) {
      if (run->waitUntil(condition, what, kPumpSlice)) return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "timed out waiting for " << what << "\nfirst node:\n"
                                       << first_->report() << "\nsecond node:\n"
                                       << second_->report();
}

::testing::AssertionResult LinkedNodes::challenge() {
  first_->typeKeys(first_->caller(), "p");
  auto listed = waitUntil([&] { return first_->caller().contains("1. BOB (node 2)"); },
                          "the second caller offered");
  // The "1" picks BOB from the list, so it must not be typed before the list is there.
  if (!listed) return listed;
  first_->typeKeys(first_->caller(), "1");
  return waitUntil(
      [&] {
        return first_->caller().contains("Waiting for BOB to answer...") &&
               second_->caller().contains("ALICE (node 1) challenges you to a game of GAX!") &&
               second_->caller().contains("Play ALICE now (Y/N)?");
      },
      "the challenge on both nodes");
}

::testing::AssertionResult LinkedNodes::challengeAccepted() {
  auto challenged = challenge();
  if (!challenged) return challenged;
  second_->typeKeys(second_->caller(), "y");
  return waitUntil(
      [&] {
        return movePromptShown(first_->caller(), kFromPromptRow) &&
               waitingShown(second_->caller(), kFirstName);
      },
      "the game on both nodes, the first to move");
}

OracleGame::OracleGame() {
  game::setUpBoard(state_);
}

// Call this only while over() is false. Moves are collected as pairs of squares, so a target
// reachable from two pieces is twice as likely to be picked.
game::Move OracleGame::randomMove(std::mt19937& random) const {
  std::vector<game::Move> legal;
  for (int row = 1; row <= game::kBoardSize; ++row) {
    for (int column = 1; column <= game::kBoardSize; ++column) {
      if (state_.board[row][column] != toMove_) continue;
      for (int toRow = row - 2; toRow <= row + 2; ++toRow) {
        for (int toColumn = column - 2; toColumn <= column + 2; ++toColumn) {
          // The range check has to come first: from row 1 the loop starts at row -1. The piece's
          // own square drops out because it is not empty.
          if (!game::onBoard(toRow, toColumn) || state_.board[toRow][toColumn] != game::kEmpty) {
            continue;
          }
          legal.push_back({static_cast<std::int16_t>(row), static_cast<std::int16_t>(column),
                           static_cast<std::int16_t>(toRow), static_cast<std::int16_t>(toColumn)});
        }
      }
    }
  }
  // With no legal move, size() - 1 would wrap round and at() would throw.
  std::uniform_int_distribution<std::size_t> pick(0, legal.size() - 1);
  return legal.at(pick(random));
}

void OracleGame::play(const game::Move& move) {
  testing::SilentNotices notices;
  game::applyMove(state_, move, toMove_, notices);
  toMove_ = game::otherSide(toMove_);
  findNextToMove();
}

// Expects toMove_ to be the side whose turn comes next by plain alternation. If the opponent is
// due but stuck while the caller can move, the turn goes back to the caller; if both are stuck,
// the game is over.
void OracleGame::findNextToMove() {
  if (game::countsEndGame(state_.counts)) {
    over_ = true;
  } else if (!canMove(state_, toMove_)) {
    if (canMove(state_, game::otherSide(toMove_))) {
      toMove_ = game::otherSide(toMove_);
    } else {
      over_ = true;
    }
  }
}

bool OracleGame::shownOn(const VtScreen& screen) const {
  const std::optional<BoardView> view = BoardView::read(screen);
  // An unreadable board is a mismatch and not an error, so this can serve as a wait condition
  // while the screen is being redrawn.
  if (!view) return false;
  for (int row = 1; row <= game::kBoardSize; ++row) {
    for (int column = 1; column <= game::kBoardSize; ++column) {
      const game::Side side = state_.board[row][column];
      const Piece expected = side == game::kCaller     ? Piece::Caller
                             : side == game::kOpponent ? Piece::Opponent
                                                       : Piece::Empty;
      if (view->at(row, column) != expected) return false;
    }
  }
  return true;
}

// Rows become letters and columns digits: row 7, column 3 to row 5, column 4 gives "G3E4".
std::string moveKeys(const game::Move& move) {
  return {static_cast<char>('A' + move.fromRow - 1), static_cast<char>('0' + move.fromColumn),
          static_cast<char>('A' + move.toRow - 1), static_cast<char>('0' + move.toColumn)};
}

}  // namespace gax::e2e
