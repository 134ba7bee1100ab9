#pragma once

#include <cstdint>
#include <string>

#include "door/door_context.h"
#include "game/game_types.h"
#include "link/lobby.h"

namespace gax::game {

// This node's part in a game between callers on two nodes, over a link already agreed.
struct LinkedGameSetup {
  Side ownSide = kCaller;  // the challenger plays side 1, the challenged caller side 2
  std::string opponentName;
};

// How a linked game ended for this node.
enum class LinkedEnd {
  Finished,      // played out, or a caller quit
  OpponentLeft,  // the other node hung up, died or stopped answering
  LinkFault,     // the other node sent what it must not, or the boards differ
};

struct LinkedGameOutcome {
  LinkedEnd end = LinkedEnd::Finished;
  std::int16_t finalCount = 0;     // this node's caller's pieces
  std::int16_t opponentCount = 0;  // the other node's caller's pieces
  // A game that was played in good faith is recorded as any other; one the link broke
  // is not.
  bool worthRecording() const { return end != LinkedEnd::LinkFault; }
};

// Plays the game: this node's caller moves on their turns, the other node's moves come
// over the link and are checked and applied here too. Returns with the result shown;
// the link is hung up by then. A session that ends meanwhile ends the program as in
// any game.
LinkedGameOutcome playLinkedGame(door::DoorContext& door, link::Lobby& lobby,
                                 const LinkedGameSetup& setup);

// A digest of the board and the move number, by which the two nodes see that they
// hold the same game.
std::uint64_t boardDigest(const Board& board, std::int32_t sequence);

// Whether `move` is one that `mover` may make on `board`.
bool isLegalMove(const Board& board, const Move& move, Side mover);

}  // namespace gax::game
