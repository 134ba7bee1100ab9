/*
 * Runs several gax processes in one shared directory, types their callers' keys and waits on their
 * screens, while a separate board is kept to compare those screens with. LinkedNodes::start() must
 * come first; challenge() and challengeAccepted(), which begins with challenge(), then take the
 * first two nodes from the menu into a game. A step that fails hands its result back at once, so
 * later keys are not typed. OracleGame changes only through play(), so a test has to give it the
 * same moves it types.
 */
#include "e2e/linked_nodes_support.h"

#include <cstdio>

#include "doubles/peer_board.h"
#include "game/computer_player.h"
#include "game/rules.h"

namespace gax::e2e {
namespace {

constexpr auto kPumpSlice = std::chrono::milliseconds(5);
// These are line numbers within door32.sys, counted from 1.
constexpr int kCommTypeLine = 1;
constexpr std::string_view kSerialCommType = "1";
constexpr int kUserNumberLine = 5;
constexpr int kAliasLine = 7;
constexpr int kNodeLine = 11;

// Only the lines that must differ between nodes are replaced in the fixture. With
// CallerLine::Stdio the fixture's own comm type stays.
std::string nodeDropFile(std::string_view name, int node, CallerLine line) {
  std::string text = dropFileFixture("door32-stdio/door32.sys");
  if (line == CallerLine::SecondPty) text = withLine(text, kCommTypeLine, kSerialCommType);
  text = withLine(text, kAliasLine, name);
  // Users 1 and 2 of the board: records 1 and 2 of the score file.
  text = withLine(text, kUserNumberLine, std::to_string(node));
  return withLine(text, kNodeLine, std::to_string(node));
}

// The search gets a copy, so whatever it writes into its state cannot reach the oracle's board.
bool canMove(const game::GameState& state, game::Side side) {
  game::GameState scratch = state;
  return game::findEveryMove(scratch, side, game::fixedScanOrder()) > 0;
}

}  // namespace

bool linkMenuShown(const VtScreen& screen) {
  const std::string row = screen.readRow(kLinkMenuPromptRow);
  // The cursor is checked too, since the text alone could match before the prompt is finished: a
  // row of 30 characters needs the cursor at column 32.
  return row.starts_with("Select [") && row.ends_with("mins]:") &&
         screen.cursor() == CursorPosition{kLinkMenuPromptRow, static_cast<int>(row.size()) + 2};
}

bool waitingShown(const VtScreen& screen, std::string_view name) {
  return screen.readRow(kWaitingRow) == "Waiting for " + std::string(name) + "...";
}

LinkedNodes::LinkedNodes(std::vector<std::string> environment, CallerLine line, std::size_t count)
    : environment_(std::move(environment)), line_(line) {
  // The runs are only created here; start() launches them. directory_ is declared before runs_, so
  // it is destroyed after them.
  for (std::size_t number = 1; number <= count; ++number) {
    runs_.push_back(std::make_unique<GaxRun>(directory_.path()));
  }
}

std::string LinkedNodes::nameOf(std::size_t number) {
  if (number == 1) return std::string(kFirstName);
  if (number == 2) return std::string(kSecondName);
  return "CALLER" + std::to_string(number);
}

::testing::AssertionResult LinkedNodes::start() {
  auto arguments = [&](const std::string& node) {
    std::vector<std::string> words{"-DOOR32"};
    // On a second pty the caller is reached through the comm type in the drop file instead.
    if (line_ == CallerLine::Stdio) words.emplace_back("-STDIO");
    words.emplace_back("-LINK");
    words.push_back((directory() / node).string());
    return words;
  };
  // The last first, so that the first node's caller finds every other one there.
  for (std::size_t number = count(); number >= 1; --number) {
    const std::string folder = "node" + std::to_string(number);
    node(number).addFile(folder + "/door32.sys",
                         nodeDropFile(nameOf(number), static_cast<int>(number), line_));
    auto started = node(number).start(arguments(folder), line_, environment_);
    if (!started) return started;
  }
  // The loop above only launches the processes, so the menus are awaited together here, before any
  // test types a key.
  return waitUntil(
      [&] {
        for (const auto& run : runs_) {
          if (!linkMenuShown(run->caller())) return false;
        }
        return true;
      },
      "every menu");
}

::testing::AssertionResult LinkedNodes::waitUntil(const std::function<bool()>& condition,
                                                  std::string_view what,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The deadline is looked at between rounds over the nodes, so two nodes may overrun it by about
  // two slices. A condition that never holds turns this into a timed pause that still serves each
  // node.
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& run : runs_) {
      // A slice that times out is no failure, just the next node's turn. The condition may concern
      // another node's screen than the one being served.
      if (run->waitUntil(condition, what, kPumpSlice)) return ::testing::AssertionSuccess();
    }
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "timed out waiting for " << what;
  // Each node reports, because the cause may lie with a different node than the one waited for.
  for (std::size_t number = 1; number <= count(); ++number) {
    failure << "\nnode " << number << ":\n" << node(number).report();
  }
  return failure;
}

// The cd happens in the shell popen starts, so the test's own working directory stays as it was.
// The result is empty if that shell cannot be started.
std::string LinkedNodes::who() const {
  const std::string command = "cd '" + directory().string() + "' && " GAX_BINARY " --who";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, got);
  pclose(pipe);
  return output;
}

::testing::AssertionResult LinkedNodes::challenge() {
  first().typeKeys(first().caller(), "p");
  // Seen before the 1 is typed, so that the key picks BOB from the list.
  auto listed = waitUntil([&] { return first().caller().contains("1. BOB (node 2)"); },
                          "the second caller offered");
  if (!listed) return listed;
  first().typeKeys(first().caller(), "1");
  return waitUntil(
      [&] {
        return first().caller().contains("Waiting for BOB to answer...") &&
               second().caller().contains("ALICE (node 1) challenges you to a game of GAX!") &&
               second().caller().contains("Play ALICE now (Y/N)?");
      },
      "the challenge on both nodes");
}

::testing::AssertionResult LinkedNodes::challengeAccepted() {
  auto challenged = challenge();
  if (!challenged) return challenged;
  second().typeKeys(second().caller(), "y");
  return waitUntil(
      [&] {
        // ALICE moving first matches OracleGame, whose toMove_ starts as kCaller.
        return movePromptShown(first().caller(), kFromPromptRow) &&
               waitingShown(second().caller(), kFirstName);
      },
      "the game on both nodes, the first to move");
}

OracleGame::OracleGame() {
  game::setUpBoard(state_);
}

// Gathers each pair of an own piece and an empty square at most two rows and columns away, then
// draws one evenly. From row 1, column 1 the targets run from -1 to 3 and onBoard() drops those
// below 1. A target within reach of two pieces counts twice. Call it only while over() is false:
// with no legal move, at() throws.
game::Move OracleGame::randomMove(std::mt19937& random) const {
  std::vector<game::Move> legal;
  for (int row = 1; row <= game::kBoardSize; ++row) {
    for (int column = 1; column <= game::kBoardSize; ++column) {
      if (state_.board[row][column] != toMove_) continue;
      for (int toRow = row - 2; toRow <= row + 2; ++toRow) {
        for (int toColumn = column - 2; toColumn <= column + 2; ++toColumn) {
          if (!game::onBoard(toRow, toColumn) || state_.board[toRow][toColumn] != game::kEmpty) {
            continue;
          }
          legal.push_back({static_cast<std::int16_t>(row), static_cast<std::int16_t>(column),
                           static_cast<std::int16_t>(toRow), static_cast<std::int16_t>(toColumn)});
        }
      }
    }
  }
  std::uniform_int_distribution<std::size_t> pick(0, legal.size() - 1);
  return legal.at(pick(random));
}

// The move is applied for the mover before the turn changes hands; findNextToMove() may then hand
// it back.
void OracleGame::play(const game::Move& move) {
  testing::SilentNotices notices;
  game::applyMove(state_, move, toMove_, notices);
  toMove_ = game::otherSide(toMove_);
  findNextToMove();
}

// Expects toMove_ to be the side next in turn. If that side is stuck but the other can move, the
// turn returns to the one who just played; if neither can, the game is over.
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
  // A board that cannot be read yet counts as not shown, so this can be polled while the screen is
  // being drawn.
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

// Rows become letters and columns digits: row 2, column 3 to row 4, column 3 gives "B3D3". One
// character per column limits columns to 9.
std::string moveKeys(const game::Move& move) {
  return {static_cast<char>('A' + move.fromRow - 1), static_cast<char>('0' + move.fromColumn),
          static_cast<char>('A' + move.toRow - 1), static_cast<char>('0' + move.toColumn)};
}

}  // namespace gax::e2e
