/*
 * Plays one game between callers on two nodes, each node keeping its own copy of the board. play
 * alternates the sides: ownTurn picks squares, applies the move and sends it, while opponentTurn
 * waits for a message, checks it and applies it here. A move travels with a sequence number and a
 * board digest, by which the receiver notices a difference. Passes are not sent, since each node
 * works them out from its board. An early stop goes through endBy, which stores the end and its
 * notice; finish then hangs up and shows the result.
 */
#include "game/linked_game.h"

#include <chrono>
#include <string>

#include "door/drop_text.h"
#include "door/end_program.h"
#include "door/key_input.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "door/text_display.h"
#include "game/computer_player.h"
#include "game/game_layout.h"
#include "game/game_screen.h"
#include "game/move_entry.h"
#include "game/rules.h"

namespace gax::game {

namespace {

constexpr door::CursorSequence kPromptRow = door::cursorTo(GameLayout::kCallerFromPrompt);
constexpr door::CursorSequence kSecondPromptRow = door::cursorTo(GameLayout::kCallerToPrompt);
constexpr door::CursorSequence kNoticeRow = door::cursorTo(GameLayout::kHintLine);
constexpr door::CursorSequence kMessageRow = door::cursorTo(GameLayout::kMessageLine);
constexpr std::string_view kCantMove = "You Can't Move.                       ";
constexpr std::string_view kCallerWon = "Great Game! You Won! ...";
// Wide enough to wipe a move prompt left on the row.
constexpr std::size_t kPromptRowWidth = 60;
// The other caller's name where a line has little room for it.
constexpr std::size_t kShortNameWidth = 24;
// Both nodes must use the same two values, or equal boards would give different digests.
constexpr std::uint64_t kDigestBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kDigestPrime = 0x100000001b3ULL;
constexpr std::uint64_t kByteMask = 0xFF;
constexpr int kByteBits = 8;

struct StartingPiece {
  int row;
  int column;
  Side side;
};
// Used for drawing only: the pieces in state_.board come from setUpBoard, so the two have to name
// the same squares. Side 1 starts on A1 and G7, side 2 on A7 and G1.
constexpr StartingPiece kStartingPieces[] = {
    {1, 1, kCaller},
    {kBoardSize, kBoardSize, kCaller},
    {1, kBoardSize, kOpponent},
    {kBoardSize, 1, kOpponent},
};

// Decided from the board alone (no random drop), so that both nodes find the same.
bool canMove(const GameState& state, Side side) {
  // The search runs on a copy, so that what it records does not disturb the game's own state.
  GameState scratch = state;
  return findEveryMove(scratch, side, fixedScanOrder()) > 0;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The game as this node plays it.
class LinkedGame {
 public:
  LinkedGame(door::DoorContext& door, link::Lobby& lobby, const LinkedGameSetup& setup)
      : door_(door),
        lobby_(lobby),
        own_(setup.ownSide),
        other_(otherSide(setup.ownSide)),
        opponent_(door::shortenedText(door::printableText(setup.opponentName), kShortNameWidth)),
        screen_(door, sidesOf(door, setup)) {}

  LinkedGameOutcome play();

 private:
  static LinkedSides sidesOf(const door::DoorContext& door, const LinkedGameSetup& setup) {
    const std::string& own = door.session.userName;
    if (setup.ownSide == kCaller) return {own, setup.opponentName};
    return {setup.opponentName, own};
  }

  void setUp();
  bool ownTurn();
  bool opponentTurn();
  void searchHint();
  link::LinkNews waitForOpponent();
  bool takeOpponentMove(const link::LinkMessage& message);
  // Each gives false: the game is over.
  bool endBy(LinkedEnd end, std::string notice, std::string logged = {});
  bool actOnNewsOutOfTurn(const link::LinkNews& news);
  bool opponentLeft() { return endBy(LinkedEnd::OpponentLeft, opponent_ + " has left the game."); }
  void showWaiting();
  void finish();

  door::DoorContext& door_;
  link::Lobby& lobby_;
  Side own_;
  Side other_;
  std::string opponent_;
  GameState state_;
  GameScreen screen_;
  // Moves applied so far by either side, passes not counted. The next move must carry this number
  // plus 1.
  std::int32_t sequence_ = 0;
  // Set by Ctrl-S in waitForOpponent and used up in takeOpponentMove, once the move has passed its
  // checks.
  bool holdAsked_ = false;
  LinkedEnd end_ = LinkedEnd::Finished;
  std::string notice_;
};

void LinkedGame::setUp() {
  state_.hintsUsed = 0;
  // The two nodes may seed differently without harm to the game: in this class the generator goes
  // only to the hint search, not to setUpBoard or applyMove.
  door_.devices.random.seed(static_cast<std::uint32_t>(door_.devices.clock.secondsSinceMidnight()));
  setUpBoard(state_);
  screen_.drawBoard();
  for (const StartingPiece& piece : kStartingPieces) {
    screen_.moveCursor(piece.row, piece.column, door_.strings.pieceGlyph[piece.side]);
  }
  screen_.drawScore(state_);
}

LinkedGameOutcome LinkedGame::play() {
  setUp();
  // Has to live until play returns: pickSquare's key wait takes its source of game news from
  // door_.modes, and that is how news can interrupt this caller's own turn.
  const door::GameNewsWatched watched(door_.modes, lobby_);
  Side toMove = kCaller;
  for (;;) {
    if (countsEndGame(state_.counts)) break;
    // A side without a move passes, and the game ends when neither side has one. The other node
    // reaches the same answer from the same board, so no message is sent and sequence_ stays as it
    // is.
    if (!canMove(state_, toMove)) {
      if (!canMove(state_, otherSide(toMove))) break;
      if (toMove == own_) door::sendText(door_, std::string(kPromptRow) + std::string(kCantMove));
      toMove = otherSide(toMove);
      continue;
    }
    if (!(toMove == own_ ? ownTurn() : opponentTurn())) break;
    toMove = otherSide(toMove);
  }
  finish();
  return {end_, state_.counts[own_], state_.counts[otherSide(own_)]};
}

void LinkedGame::searchHint() {
  state_.scanOrder = fixedScanOrder();
  if (findMovesOfSideThatCanMove(state_, own_, state_.scanOrder, door_.devices.random) > 0) {
    // The search leaves its choice in currentMove. It is copied because ownTurn overwrites
    // currentMove with the caller's own squares, while the hint must last through the whole turn.
    state_.hintMove = state_.currentMove;
  }
}

// Loops until a move is sent, the caller quits or news interrupts. A restart at either prompt, or
// a move that is too long, begins again with the from square. The picks themselves ensure that the
// first square holds an own piece and the second is empty.
bool LinkedGame::ownTurn() {
  searchHint();
  for (;;) {
    const PickResult from = pickSquare(door_, state_, kPickFrom, own_);
    if (from.kind == PickResult::Kind::Restart) continue;
    if (from.kind == PickResult::Kind::Quit) break;
    if (from.kind == PickResult::Kind::Interrupted) return actOnNewsOutOfTurn(lobby_.takeNews());
    const PickResult to = pickSquare(door_, state_, kPickTo, kEmpty);
    if (to.kind == PickResult::Kind::Restart) continue;
    if (to.kind == PickResult::Kind::Quit) break;
    if (to.kind == PickResult::Kind::Interrupted) return actOnNewsOutOfTurn(lobby_.takeNews());
    state_.currentMove = {from.row, from.column, to.row, to.column};
    if (moveLength(state_.currentMove) > kLongestMove) continue;

    applyMove(state_, state_.currentMove, own_, screen_);
    screen_.drawScore(state_);
    // Raised before the digest is made, because the receiver also raises its number before
    // comparing. The first move of a game goes out as number 1.
    ++sequence_;
    link::LinkMessage message;
    message.kind = link::MessageKind::Move;
    message.sequence = sequence_;
    message.move = state_.currentMove;
    message.boardDigest = boardDigest(state_.board, sequence_);
    if (!lobby_.send(message)) return opponentLeft();
    return true;
  }
  // The quit: the other node is told, and the game ends as any game that is quit.
  link::LinkMessage quit;
  quit.kind = link::MessageKind::Quit;
  // The result does not matter here: the game ends for this node whether or not the message gets
  // through.
  lobby_.send(quit);
  return endBy(LinkedEnd::Finished, "You quit the game.");
}

// Handles whatever is not a move in its proper turn. A Move that arrives while this caller is
// choosing falls through to the last case and stops the game as a link fault.
bool LinkedGame::actOnNewsOutOfTurn(const link::LinkNews& news) {
  if (news.kind == link::LinkNews::Kind::PeerGone) return opponentLeft();
  if (news.kind == link::LinkNews::Kind::Fault) {
    return endBy(LinkedEnd::LinkFault, "The link to " + opponent_ + " failed.",
                 std::string(link::faultText(news.fault)));
  }
  if (news.kind == link::LinkNews::Kind::Message && news.message.kind == link::MessageKind::Quit) {
    return endBy(LinkedEnd::Finished, opponent_ + " quit the game.");
  }
  return endBy(LinkedEnd::LinkFault, "The link to " + opponent_ + " failed.",
               "a message out of turn");
}

void LinkedGame::showWaiting() {
  std::string text(kPromptRow);
  text += door_.strings.ansiNormal;
  text += padded("Waiting for " + opponent_ + "...", kPromptRowWidth);
  text += kSecondPromptRow;
  text += std::string(kPromptRowWidth, ' ');
  text += kPromptRow;
  door::sendText(door_, text);
}

link::LinkNews LinkedGame::waitForOpponent() {
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(lobby_.bounds().turn) /
                     platform::kPollTick;
  // The deadline is fixed once, before the loop. A key press only ends one wait, and the next gets
  // the time that is left: with a turn of 60 seconds, a key after 20 leaves 40. Otherwise a caller
  // who keeps pressing keys would put off the time-out.
  const auto giveUpAt = door_.devices.clock.monotonicNow() + lobby_.bounds().turn;
  for (;;) {
    const auto left = giveUpAt - door_.devices.clock.monotonicNow();
    const auto leftTicks =
        std::chrono::duration_cast<std::chrono::milliseconds>(left) / platform::kPollTick;
    const door::WaitPolicy policy{
        static_cast<std::int32_t>(std::min<std::int64_t>(leftTicks, ticks)), door::kNoWarning, true,
        &lobby_};
    const door::WaitResult result = door::waitForKey(door_, policy);
    switch (result.end) {
      case door::WaitEnd::PartyNews:
        return lobby_.takeNews();
      case door::WaitEnd::TimedOut:
        return {link::LinkNews::Kind::Nothing, {}, link::MessageFault::None};
      case door::WaitEnd::Offline:
        door::setDtr(door_, false);
        door::endProgram(door_);
      case door::WaitEnd::Key:
        // Nothing is asked of the caller now; Ctrl-S holds what comes next.
        if (result.key == door::kCtrlS) holdAsked_ = true;
        break;
    }
  }
}

bool LinkedGame::opponentTurn() {
  showWaiting();
  const link::LinkNews news = waitForOpponent();
  if (news.kind == link::LinkNews::Kind::Nothing) {
    return endBy(LinkedEnd::OpponentLeft, opponent_ + " is not answering.");
  }
  if (news.kind == link::LinkNews::Kind::Message && news.message.kind == link::MessageKind::Move) {
    return takeOpponentMove(news.message);
  }
  return actOnNewsOutOfTurn(news);
}

bool LinkedGame::takeOpponentMove(const link::LinkMessage& message) {
  const Move move = message.move;
  const std::string failed = "The link to " + opponent_ + " failed.";
  // Number and legality are both checked before anything is drawn or applied, so a refused move
  // leaves board, score and sequence_ untouched. With sequence_ at 4, only a move numbered 5 is
  // taken.
  if (message.sequence != sequence_ + 1) {
    return endBy(LinkedEnd::LinkFault, failed, "a move out of order");
  }
  if (!isLegalMove(state_.board, move, other_)) {
    return endBy(LinkedEnd::LinkFault, failed, "a move that is not legal");
  }
  // What the caller asked for with Ctrl-S while waiting: the next line holds.
  if (holdAsked_) door_.typedAhead.key = door::kCtrlS;
  holdAsked_ = false;
  state_.currentMove = move;
  screen_.showMove(opponent_, move);
  applyMove(state_, move, other_, screen_);
  screen_.drawScore(state_);
  ++sequence_;
  // Comparable only now, with the move applied and the number raised, which is the state in which
  // the sender made its digest.
  if (boardDigest(state_.board, sequence_) != message.boardDigest) {
    return endBy(LinkedEnd::LinkFault, "The two boards differ: the game is stopped.",
                 "the boards differ");
  }
  return true;
}

// Always gives false, so that a turn can return it directly and end play's loop. Only the notice
// reaches the screen; `logged` goes to the log, and when it is empty nothing is logged.
bool LinkedGame::endBy(LinkedEnd end, std::string notice, std::string logged) {
  end_ = end;
  notice_ = std::move(notice);
  if (!logged.empty()) door::logLine(door_, "Game with " + opponent_ + " stopped: " + logged);
  return false;
}

void LinkedGame::finish() {
  // Reached by every way out of play's loop, so a Quit message must have been sent before this.
  lobby_.hangUp();
  screen_.drawScore(state_);
  if (!notice_.empty()) {
    std::string notice(kNoticeRow);
    notice += door_.strings.ansiNormal;
    notice += door_.strings.ansiBold;
    notice += padded(notice_, kPromptRowWidth);
    door::sendText(door_, notice);
  }
  std::string colours(kMessageRow);
  colours += door_.strings.ansiNormal;
  colours += door_.strings.ansiBold;
  door::sendText(door_, colours);
  // A tie goes to side 2, as in every game.
  const std::int16_t ownCount = state_.counts[own_];
  const std::int16_t otherCount = state_.counts[other_];
  // At 20 to 20 the node playing side 2 shows the win and the node playing side 1 shows its
  // opponent's name, so the two screens agree.
  const bool won = ownCount > otherCount || (ownCount == otherCount && own_ == kOpponent);
  door::sendText(door_, won ? std::string(kCallerWon) : opponent_ + " WINS! ...");
}

}  // namespace

std::uint64_t boardDigest(const Board& board, std::int32_t sequence) {
  std::uint64_t digest = kDigestBasis;
  // Takes the low 8 bits only; the product wraps at 64 bits, which is well defined for unsigned
  // values. Multiplying after each byte makes the order count, so the same pieces on other squares
  // are mixed differently.
  auto mix = [&digest](std::uint64_t byte) {
    digest ^= byte & kByteMask;
    digest *= kDigestPrime;
  };
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      mix(static_cast<std::uint64_t>(board[row][column]));
    }
  }
  // Four bytes, lowest first: sequence 1 adds 1, 0, 0, 0. Shifting, rather than reading memory,
  // gives the same bytes on nodes of either byte order.
  for (int shift = 0; shift < 32; shift += kByteBits) {
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(sequence) >> shift));
  }
  return digest;
}

bool isLegalMove(const Board& board, const Move& move, Side mover) {
  // Must come first: the coordinates may come from a link message, and the lines below use them as
  // indexes into the board.
  if (!onBoard(move.fromRow, move.fromColumn) || !onBoard(move.toRow, move.toColumn)) return false;
  if (board[move.fromRow][move.fromColumn] != mover) return false;
  if (board[move.toRow][move.toColumn] != kEmpty) return false;
  return moveLength(move) <= kLongestMove;
}

LinkedGameOutcome playLinkedGame(door::DoorContext& door, link::Lobby& lobby,
                                 const LinkedGameSetup& setup) {
  LinkedGame game(door, lobby, setup);
  return game.play();
}

}  // namespace gax::game
