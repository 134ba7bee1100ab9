#include "e2e/soak_linked_callers_support.h"

#include <algorithm>

#include "e2e/game_robot_support.h"
#include "e2e/soak_support.h"

namespace gax::e2e {
namespace {

using Clock = SoakClock;

// On a linked node, one call in this many (after the first) types at random.
constexpr int kTypesAtRandomEvery = 4;
// A menu with nothing more on the line for this long has read every key typed before it:
// the next key is the menu's.
constexpr std::chrono::milliseconds kMenuSettled{300};
// A screen that asks nothing known is surely all there by then (the door pauses after
// clearing the screen): Enter goes on from it.
constexpr std::chrono::milliseconds kOtherScreenRead{2000};
// One linked game in this many, a caller who came to play leaves it on purpose, this
// long after it began: the other node must see the opponent gone.
constexpr int kLeavesOnPurposeEvery = 6;
constexpr int kLeavesAfterShortestMs = 500;
constexpr int kLeavesAfterLongestMs = 4000;
constexpr std::string_view kListHeading = "Callers at the menu on other nodes:";
// The key that picks none of the callers offered.
constexpr std::string_view kPickNone = "N";
// What gets a caller who came to play past a notice that waits for any key.
constexpr std::string_view kAnyKey = "\r";
// A move typed that the board does not show made by then is typed again.
constexpr std::chrono::milliseconds kMoveTypedAgainAfter{1000};
// In a linked game, one turn in this many the caller quits rather than moves.
constexpr int kQuitEvery = 40;
constexpr std::string_view kQuitKey = "Q";
constexpr std::string_view kChallengeQuestion = "(Y/N)? ";
// One challenged caller in this many who came to play says no all the same.
constexpr int kRefusalEvery = 4;
// The challenger's line while the node waits for the answer.
constexpr std::string_view kAwaitingAnswerLine = " to answer... ";
constexpr std::string_view kChallengeWithdrawn = "withdrew the challenge.";
constexpr std::string_view kOwnMoveSent = "Waiting for ";
constexpr std::string_view kChallengeNotice = " challenges you to a game";
// A sysop's key during a game between callers may be a row of the caller's move (the
// local keyboard types for the caller too): a move prompt that the caller's line has
// left so for this long is begun again: a backspace takes back a row waiting for its
// column (where R means nothing), and R begins the move again.
constexpr std::chrono::milliseconds kPromptStaleAfter{1500};
constexpr std::string_view kRestartMove = "\bR";
constexpr std::string_view kMovePromptText = "- Your Move? [";
// While the sysop chats with the caller the game waits, link and all. A chat begun
// just before a game between callers may run into it.
constexpr std::string_view kChatBegins = "Chat Mode Activated.";
constexpr std::string_view kChatEnds = "Chat Mode Terminated.";

std::string_view lastLine(std::string_view tail) {
  const std::size_t end = tail.rfind('\n');
  return end == std::string_view::npos ? tail : tail.substr(end + 1);
}

bool inChat(const std::string& bytes) {
  const std::size_t begins = bytes.rfind(kChatBegins);
  if (begins == std::string::npos) return false;
  const std::size_t ends = bytes.rfind(kChatEnds);
  return ends == std::string::npos || ends < begins;
}

// The caller picked whom to challenge and the node still waits for the answer: as the
// screen says, or the pick is recent enough for that to be on its way.
bool awaitsAnswer(const Session& session) {
  if (!session.challengedAt) return false;
  return Clock::now() - *session.challengedAt < kAwaitingTheAnswer ||
         lastLine(session.callerTail).find(kAwaitingAnswerLine) != std::string_view::npos;
}

}  // namespace

// The first caller on each linked node comes to play, so that every run sees games
// between callers; after that, most do.
Role LinkedCallers::roleOnNode(int node) {
  if (node >= kLinkedNodes) return Role::Random;
  if (++callsOnNode_[static_cast<std::size_t>(node)] > 1 && oneIn(kTypesAtRandomEvery)) {
    return Role::Random;
  }
  return node < kLinkedNodes / 2 ? Role::Challenger : Role::Waiter;
}

void LinkedCallers::take(Session& session, const std::string& callerBytes) {
  if (callerBytes.empty()) return;
  if (session.linked) {
    takeGameBytes(session, callerBytes);
    return;
  }
  if (challengeCameToNothing(callerBytes)) session.challengedAt.reset();
  if (callerBytes.find(kChallengeNotice) != std::string::npos) {
    session.challengeNoticeAt = Clock::now();
  }
  if (session.answeredYes) beginGame(session);
}

bool LinkedCallers::act(Session& session, const std::string& callerBytes) {
  if (session.linked) {
    playTurn(session);
    return true;
  }
  if (session.role == Role::Random) return false;
  comeToPlay(session, callerBytes);
  return true;
}

bool LinkedCallers::keepsTheLine(const Session& session) {
  if (session.role == Role::Random) return false;
  if (session.linked) return !session.linked->leavesOnPurpose;
  return awaitsAnswer(session) || session.answeredYes;
}

void LinkedCallers::leave(Session& session) {
  if (!session.linked) return;
  ledger_.left(session.linked->game, session.linked->side, Clock::now());
  session.linked.reset();
}

void LinkedCallers::checkOverdue() {
  for (const auto& session : sessions_) {
    if (session && session->linked && inChat(session->linked->bytes)) {
      ledger_.heldUp(session->linked->game, Clock::now());
    }
  }
  for (const LinkedGameLedger::Overdue& overdue : ledger_.overdue(Clock::now())) {
    reportOverdue(overdue);
  }
}

void LinkedCallers::noteStillPlaying() {
  for (const auto& session : sessions_) {
    if (!session || !session->linked) continue;
    stillPlaying_ += describe(*session) + " in linked game " +
                     std::to_string(session->linked->game + 1) + ":\n" +
                     session->callerScreen->dump() + "\n";
  }
}

// A caller who came to play a caller on another node reads each screen to its end
// before a key: the waiter sits silent at the menu until challenged, the challenger
// presses P there and picks the first waiter offered; any other screen gets Enter.
void LinkedCallers::comeToPlay(Session& session, const std::string& callerBytes) {
  const auto now = Clock::now();
  // Whatever the key was waiting for has come.
  if (!callerBytes.empty()) {
    session.lastBytesAt = now;
    session.quietUntil.reset();
  }
  if (!session.lastBytesAt || now - *session.lastBytesAt < kMenuSettled) return;
  if (session.quietUntil && now < *session.quietUntil) return;
  const std::string_view line = lastLine(session.callerTail);
  std::string key(kAnyKey);
  if (line.find(kPickQuestion) != std::string_view::npos) {
    key = pickWaiter(session);
    session.challengedAt = now;
  } else if (line.find(kChallengeQuestion) != std::string_view::npos) {
    key = oneIn(kRefusalEvery) ? "N" : "Y";
    session.answeredYes = key == "Y";
  } else if (line.find(kMenuPrompt) != std::string_view::npos) {
    if (session.role == Role::Waiter) return;
    key = kChallengeKey;
    session.quietUntil = now + kReadingTheList;
  } else if (line.find(kOwnMoveSent) != std::string_view::npos ||
             now - *session.lastBytesAt < kOtherScreenRead) {
    return;  // the challenger's wait for the answer, or a screen that may have more
  }
  session.caller->write(key);
  session.lastBytesAt = now;  // what the key brings is read to its end first
}

// The number of a waiter in the list of callers offered, or none: the waiter on the
// challenger's partner node if offered (two challengers rarely want the same one),
// else the first.
std::string LinkedCallers::pickWaiter(const Session& challenger) const {
  const std::string& tail = challenger.callerTail;
  const std::size_t list = tail.rfind(kListHeading);
  if (list == std::string::npos) return std::string(kPickNone);
  const int partner = challenger.node + kLinkedNodes / 2;
  std::size_t first = std::string::npos;
  for (const auto& other : sessions_) {
    if (!other || other->role != Role::Waiter) continue;
    const std::size_t at = tail.find(". " + callerName(other->node), list);
    if (at == std::string::npos) continue;
    if (other->node == partner) return std::string(1, tail[at - 1]);
    first = std::min(first, at);
  }
  if (first == std::string::npos) return std::string(kPickNone);
  return std::string(1, tail[first - 1]);
}

// Now and then a caller who came to play leaves the game early.
void LinkedCallers::perhapsLeaveOnPurpose(Session& session) {
  if (session.role == Role::Random || !oneIn(kLeavesOnPurposeEvery)) return;
  session.linked->leavesOnPurpose = true;
  std::uniform_int_distribution<int> after(kLeavesAfterShortestMs, kLeavesAfterLongestMs);
  session.hangUpAt = Clock::now() + std::chrono::milliseconds(after(random_));
}

// The game's result on this side, or the menu again with no game after all.
void LinkedCallers::takeGameBytes(Session& session, const std::string& callerBytes) {
  LinkedPart& part = *session.linked;
  part.bytes += callerBytes;
  part.lastBytesAt = Clock::now();
  if (callerBytes.find(kOwnMoveSent) != std::string::npos) part.moveTypedAt.reset();
  const bool resultShown = countGameResults(part.bytes) > 0;
  if (!resultShown && (part.bytes.find(kMenuPrompt) != std::string::npos ||
                       part.bytes.find(kChallengeWithdrawn) != std::string::npos)) {
    ledger_.notFollowed(part.game);
    session.linked.reset();
    return;
  }
  if (!resultShown) return;
  if (linkBroke(part.bytes)) {
    faults_.push_back(describe(session) + ": linked game " + std::to_string(part.game + 1) +
                      " broke; caller's screen:\n" + session.callerScreen->dump());
  }
  ledger_.resultShown(part.game, part.side, Clock::now());
  session.linked.reset();
}

// The challenged caller's yes is on the line: the challenger's session and this one play
// each other.
void LinkedCallers::beginGame(Session& challenged) {
  if (challenged.callerTail.find(kChallengeWithdrawn) != std::string::npos) {
    challenged.answeredYes = false;
    return;
  }
  if (challenged.callerTail.find(kChallengeAccepted) == std::string::npos) return;
  challenged.answeredYes = false;
  const std::optional<std::string> name = challengerName(challenged.callerTail);
  challenged.callerTail.clear();
  const int node = name ? nodeOfCaller(*name) : -1;
  if (node < 0 || node >= kLinkedNodes) {
    faults_.push_back(describe(challenged) + " was challenged by \"" + name.value_or("") +
                      "\", no caller on a linked node");
    return;
  }
  // The node's session that was there when the challenge came is the challenger: one
  // node has one challenge open at a time. One that has hung up since is not followed.
  Session* challenger = sessions_[static_cast<std::size_t>(node)].get();
  const bool found = challenger != nullptr && !challenger->status && !challenger->hungUpAt &&
                     !challenger->linked && challenged.challengeNoticeAt &&
                     challenger->startedAt < *challenged.challengeNoticeAt;
  const std::size_t game =
      ledger_.begin(found ? challenger->number : 0, challenged.number, Clock::now());
  challenged.linked.emplace(game, LinkedSide::Challenged);
  perhapsLeaveOnPurpose(challenged);
  if (found) {
    challenger->linked.emplace(game, LinkedSide::Challenger);
    perhapsLeaveOnPurpose(*challenger);
    challenger->challengedAt.reset();
    challenger->quietUntil.reset();
  }
}

// On the caller's own turn, a random legal move (now and then a quit), typed once.
void LinkedCallers::playTurn(Session& session) {
  LinkedPart& part = *session.linked;
  const auto now = Clock::now();
  if (!movePromptShown(*session.callerScreen, kFromPromptRow)) {
    restartAStalledMove(session);
    return;
  }
  if (part.moveTypedAt && now - *part.moveTypedAt < kMoveTypedAgainAfter) return;
  part.moveTypedAt = now;
  if (oneIn(kQuitEvery)) {
    session.caller->write(kQuitKey);
    return;
  }
  const std::optional<BoardView> board = BoardView::read(*session.callerScreen);
  if (!board) return;
  const Piece own = part.side == LinkedSide::Challenger ? Piece::Caller : Piece::Opponent;
  if (const auto move = randomLegalMove(*board, own, random_)) {
    session.caller->write(move->from.name() + move->to.name());
  }
}

// The caller's move prompt stands with keys typed that make no move, and nothing more
// comes: the move is begun again.
void LinkedCallers::restartAStalledMove(Session& session) {
  LinkedPart& part = *session.linked;
  const auto now = Clock::now();
  if (now - part.lastBytesAt < kPromptStaleAfter) return;
  if (part.moveTypedAt && now - *part.moveTypedAt < kPromptStaleAfter) return;
  const VtScreen& screen = *session.callerScreen;
  if (screen.readRow(kFromPromptRow).find(kMovePromptText) == std::string::npos &&
      screen.readRow(kToPromptRow).find(kMovePromptText) == std::string::npos) {
    return;
  }
  session.caller->write(kRestartMove);
  part.moveTypedAt = now;
}

// The stuck side's two screens go with the fault: what its caller and its sysop saw.
void LinkedCallers::reportOverdue(const LinkedGameLedger::Overdue& overdue) {
  std::string fault = overdue.fault;
  for (const auto& session : sessions_) {
    if (!session || session->number != overdue.stuckSession) continue;
    fault += "; its caller's screen:\n" + session->callerScreen->dump() +
             "\nits sysop's screen ends:\n" + tail(session->sysopBytes);
    dumpSysopBytes(*session);
  }
  faults_.push_back(std::move(fault));
}

}  // namespace gax::e2e
