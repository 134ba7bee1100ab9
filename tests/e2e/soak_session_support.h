#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "e2e/pty_support.h"
#include "e2e/soak_linked_games_support.h"
#include "e2e/vt_screen_support.h"

namespace gax::e2e {

// One session of the soak on one node: the program, its terminal (the sysop's), the
// caller's pty, and what the soak knows of the caller.

using SoakClock = std::chrono::steady_clock;

// This session's side of a game with a caller on another node.
struct LinkedPart {
  // The game's first screen may have come before the soak knew of the game.
  LinkedPart(std::size_t game, LinkedSide side)
      : game(game), side(side), lastBytesAt(SoakClock::now()) {}
  std::size_t game = 0;
  LinkedSide side = LinkedSide::Challenger;
  std::string bytes;  // the caller's line since the game began
  std::optional<SoakClock::time_point> moveTypedAt;
  bool leavesOnPurpose = false;
  SoakClock::time_point lastBytesAt;  // when the caller's line last brought any
};

// What a caller came for: to type at random, or to play a caller on another node.
enum class Role { Random, Challenger, Waiter };

struct Session {
  int node = 0;
  int number = 0;  // counted over the whole soak, for messages
  std::unique_ptr<PtyMaster> sysop;
  std::unique_ptr<PtyMaster> caller;
  std::unique_ptr<ChildProcess> process;
  std::string sysopBytes;
  // The caller hangs up this long after the door first spoke on the line: before that the
  // door may not have opened it yet, and a caller gone then is a line that is not there.
  std::chrono::milliseconds callLength{};
  std::optional<SoakClock::time_point> hangUpAt;
  std::optional<SoakClock::time_point> hungUpAt;    // when the caller's line was closed
  std::optional<SoakClock::time_point> quietUntil;  // the caller reads the screen till then
  std::optional<ChildStatus> status;
  // The caller's terminal, for the board of a linked game.
  std::unique_ptr<VtScreen> callerScreen = std::make_unique<VtScreen>(TerminalKind::BbsAnsi);
  std::string callerTail;                             // the end of what came on the caller's line
  std::optional<SoakClock::time_point> challengedAt;  // when this caller picked whom to challenge
  bool answeredYes = false;                           // to a challenge, not yet echoed
  std::optional<LinkedPart> linked;
  Role role = Role::Random;
  // When the caller's line last brought anything.
  std::optional<SoakClock::time_point> lastBytesAt;
  SoakClock::time_point startedAt = SoakClock::now();
  // When a challenge from another node was last announced on this caller's line.
  std::optional<SoakClock::time_point> challengeNoticeAt;
};

// "session 12 (node 3)", for messages.
std::string describe(const Session& session);
// The end of what a terminal got, with ESC shown as ^[.
std::string tail(const std::string& bytes);
// GAX_SOAK_DUMP=/some/prefix keeps the whole of a failed session's sysop screen.
void dumpSysopBytes(const Session& session);

}  // namespace gax::e2e
