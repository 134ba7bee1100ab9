#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/door_context.h"
#include "game/game_types.h"
#include "game/rules.h"

namespace gax::game {

// A number in decimal with its sign position kept: one leading blank when not negative.
std::string numberWithSign(int value);
// "A1" for row 1, column 1: the row letter, then the column digit.
std::string squareName(int row, int column);

// The two callers of a game between two nodes, by side.
struct LinkedSides {
  std::string sideOneName;
  std::string sideTwoName;
};

// The board, the pieces, the score lines and the animation of each move, on both sides.
class GameScreen : public MoveNotices {
 public:
  GameScreen(door::DoorContext& door, OpponentKind opponent) : door_(door), opponent_(opponent) {}
  // A game between two callers: the score lines name both.
  GameScreen(door::DoorContext& door, LinkedSides sides)
      : door_(door), opponent_(OpponentKind::Computer), linked_(std::move(sides)) {}

  void drawBoard();
  void drawScore(const GameState& state);
  // "<mover> Moves A1 B2" on the message line, for a move the caller did not type.
  void showMove(std::string_view mover, const Move& move);
  void moveCursor(int row, int column, std::string_view text);
  void blinkSquare(int row, int column, Side side);
  void beep();

  void showEmptied(int row, int column) override;
  void showArrival(int row, int column, Side side, MoveKind kind) override;
  void showConversion(int row, int column, Side side) override;
  void showMoveEnd(int row, int column, Side side, MoveKind kind) override;

 private:
  struct ScoreLine;
  ScoreLine scoreLine(Side side) const;

  door::DoorContext& door_;
  OpponentKind opponent_;
  std::optional<LinkedSides> linked_;
};

}  // namespace gax::game
