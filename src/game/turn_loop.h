#pragma once

#include <cstdint>

#include "door/door_context.h"
#include "game/game_screen.h"
#include "game/game_types.h"

namespace gax::game {

// How a game ended: both sides' final piece counts and who the opponent was.
struct GameResult {
  std::int16_t callerCount = 0;
  std::int16_t opponentCount = 0;
  OpponentKind opponent = OpponentKind::Computer;
  // A tie goes to side 2: to the opponent, except for the caller who played side 2 of a
  // game against a caller on another node.
  bool callerWinsTies = false;
};

// Sets up a game and plays it; returns once the result is shown, with the caller's
// final piece count, which the caller of startGame then records.
std::int16_t startGame(door::DoorContext& door, OpponentKind opponent);
// The same game, with the whole result (what a league keeps of it).
GameResult playGame(door::DoorContext& door, OpponentKind opponent);
// Turns until the game is over (or quit); the result is then shown by endGame.
void playTurns(door::DoorContext& door, GameState& state, GameScreen& screen,
               OpponentKind opponent);
void endGame(door::DoorContext& door, const GameState& state, GameScreen& screen,
             OpponentKind opponent);

}  // namespace gax::game
