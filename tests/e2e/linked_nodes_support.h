#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/temp_directory.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"
#include "game/game_types.h"

namespace gax::e2e {

// With -LINK the menu has one line more, so its prompt stands one row lower.
inline constexpr int kLinkMenuPromptRow = kMenuPromptRow + 1;
inline constexpr int kWaitingRow = kFromPromptRow;
inline constexpr int kLinkNoticeRow = 20;

// The menu of a node with -LINK is drawn and waits for its key.
bool linkMenuShown(const VtScreen& screen);
// The screen shows "Waiting for NAME..." on the prompt row.
bool waitingShown(const VtScreen& screen, std::string_view name);

// Two nodes of one board in one door directory, each a real gax with -LINK and its
// caller on the program's own pty (-STDIO), as a board starts them.
class LinkedNodes {
 public:
  static constexpr std::string_view kFirstName = "ALICE";
  static constexpr std::string_view kSecondName = "BOB";

  // With CallerLine::SecondPty each caller is on a serial port of its own (COM1 of the
  // drop file) rather than on the program's standard input and output. `count` nodes,
  // numbered from 1: ALICE's, BOB's, then CALLER3's and so on.
  explicit LinkedNodes(std::vector<std::string> environment = {},
                       CallerLine line = CallerLine::Stdio, std::size_t count = 2);

  // All started, each at its menu.
  ::testing::AssertionResult start();
  GaxRun& first() { return node(1); }
  GaxRun& second() { return node(2); }
  // Node `number`, from 1.
  GaxRun& node(std::size_t number) { return *runs_.at(number - 1); }
  std::size_t count() const { return runs_.size(); }
  // The name of node `number`'s caller.
  static std::string nameOf(std::size_t number);
  const std::filesystem::path& directory() const { return directory_.path(); }

  // Until `condition` holds, with the output of both programs taken all along.
  ::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                       std::string_view what,
                                       std::chrono::milliseconds timeout = kDeadline);
  // What `gax --who` prints in the door's directory.
  std::string who() const;
  // The first node's caller challenges the second's; up to the second's question.
  ::testing::AssertionResult challenge();
  // ... and the second accepts: both game screens, the first to move.
  ::testing::AssertionResult challengeAccepted();

 private:
  std::vector<std::string> environment_;
  CallerLine line_;
  testing::TempDirectory directory_;
  std::vector<std::unique_ptr<GaxRun>> runs_;
};

// The game as the rules see it, kept beside the two screens.
class OracleGame {
 public:
  OracleGame();
  game::Side toMove() const { return toMove_; }
  bool over() const { return over_; }
  // A random legal move of the side to move.
  game::Move randomMove(std::mt19937& random) const;
  // Applies it and passes the turn on as the game does (a side that cannot move passes).
  void play(const game::Move& move);
  // The screen's board is this one.
  bool shownOn(const VtScreen& screen) const;
  int count(game::Side side) const { return state_.counts[side]; }

 private:
  void findNextToMove();
  game::GameState state_;
  game::Side toMove_ = game::kCaller;
  bool over_ = false;
};

// "A1B2".
std::string moveKeys(const game::Move& move);

}  // namespace gax::e2e
