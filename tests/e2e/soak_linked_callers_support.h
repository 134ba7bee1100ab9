#pragma once

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/soak_linked_games_support.h"
#include "e2e/soak_session_support.h"

namespace gax::e2e {

// The callers of the soak's linked nodes as they play each other. Most come to play
// (always the first on each node): on the first half of the linked nodes they challenge,
// on the other half they wait at the menu to be challenged; both read each screen to its
// end before a key. Once a challenge is taken the two play random legal moves until the
// game ends, one quits or one leaves; callers who type at random get into such games
// too. Every game begun is followed on both sides, and a side still in a game long
// after the other was done with it is a fault.

inline constexpr int kSoakNodes = 8;
// The nodes whose callers may play each other; the others' menus are as without -LINK.
inline constexpr int kLinkedNodes = kSoakNodes / 2;

inline constexpr std::string_view kPickQuestion = "Challenge which one";
inline constexpr std::string_view kMenuPrompt = "mins]: ";
// How long a caller who asked whom to challenge waits for the list at most: on a slow
// line it takes a while to come.
inline constexpr std::chrono::milliseconds kReadingTheList{5000};
// How long a challenger waits for the answer at least, keys still.
inline constexpr std::chrono::milliseconds kAwaitingTheAnswer{4000};

class LinkedCallers {
 public:
  using Sessions = std::vector<std::unique_ptr<Session>>;

  // `sessions` holds each node's current session, by node.
  LinkedCallers(const Sessions& sessions, std::mt19937& random, std::vector<std::string>& faults)
      : sessions_(sessions), random_(random), faults_(faults) {}

  // What the next caller on `node` comes for.
  Role roleOnNode(int node);
  // What the caller's line brought, for the game it begins or ends.
  void take(Session& session, const std::string& callerBytes);
  // The caller's next key, if they are in a game with another caller or came for one;
  // false when the caller types at random.
  bool act(Session& session, const std::string& callerBytes);
  // A caller who came to play keeps the line while a challenge of theirs is open and
  // while their game runs, unless they leave it on purpose.
  static bool keepsTheLine(const Session& session);
  // The session's caller or node has gone: its side of a game is done.
  void leave(Session& session);
  // After each step of the soak: each side overdue is a fault, with its screens.
  void checkOverdue();
  // As the soak ends: the screens of the games still played, for the summary.
  void noteStillPlaying();

  const LinkedGameLedger& ledger() const { return ledger_; }
  // Each game and how it ended, and the screens of those still played at the end.
  std::string summary() const { return ledger_.summary() + stillPlaying_; }

 private:
  void comeToPlay(Session& session, const std::string& callerBytes);
  std::string pickWaiter(const Session& challenger) const;
  void perhapsLeaveOnPurpose(Session& session);
  void takeGameBytes(Session& session, const std::string& callerBytes);
  void beginGame(Session& challenged);
  void playTurn(Session& session);
  void restartAStalledMove(Session& session);
  void reportOverdue(const LinkedGameLedger::Overdue& overdue);
  bool oneIn(int n) { return std::uniform_int_distribution<int>(1, n)(random_) == 1; }

  const Sessions& sessions_;
  std::mt19937& random_;
  std::vector<std::string>& faults_;
  LinkedGameLedger ledger_;
  std::vector<int> callsOnNode_ = std::vector<int>(kLinkedNodes, 0);
  std::string stillPlaying_;
};

}  // namespace gax::e2e
