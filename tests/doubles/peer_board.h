#pragma once

#include <cstdint>
#include <string>

#include "game/linked_game.h"
#include "game/rules.h"
#include "link/link_message.h"

namespace gax::testing {

// Moves applied to a board that no screen shows.
class SilentNotices final : public game::MoveNotices {
 public:
  void showEmptied(int, int) override {}
  void showArrival(int, int, game::Side, game::MoveKind) override {}
  void showConversion(int, int, game::Side) override {}
  void showMoveEnd(int, int, game::Side, game::MoveKind) override {}
};

// A move of the node that the test plays: applied to that node's `board`, and given as
// the message that node sends. Header only: it needs the game library, which the door
// doubles do not.
inline std::string peerMoveMessage(game::GameState& board, const game::Move& move, game::Side mover,
                                   std::int32_t sequence, std::uint64_t game) {
  SilentNotices notices;
  game::applyMove(board, move, mover, notices);
  link::LinkMessage message;
  message.kind = link::MessageKind::Move;
  message.game = game;
  message.sequence = sequence;
  message.move = move;
  message.boardDigest = game::boardDigest(board.board, sequence);
  return link::encodeMessage(message);
}

}  // namespace gax::testing
