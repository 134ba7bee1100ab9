#include "frontend/score_recording.h"

#include <optional>
#include <string>

#include "door/key_input.h"
#include "door/text_display.h"
#include "frontend/bulletin.h"
#include "frontend/league_place.h"
#include "frontend/league_recording.h"
#include "frontend/scoreboard.h"
#include "league/league_board.h"
#include "scores/score_store.h"

namespace gax::frontend {

void recordResult(door::DoorContext& door, const game::GameResult& game) {
  // A score file that cannot be written costs the caller this one entry, nothing more:
  // the game is over either way, and the caller is not told. The sysop finds it in the
  // log.
  const std::filesystem::path scoreFile = scoreFilePath(door);
  door::DoorSession& session = door.session;
  const std::int16_t finalCount = game.callerCount;
  std::string whyNot;
  bool recorded = false;
  league::LoadedBoard league = league::loadLeagueBoard(leagueDirectoryOf(door));
  if (league.present && !league.board) {
    door::logLine(door,
                  "League: " + league.error + "; game of " + session.userName + " not journaled");
  }
  if (league.board) {
    recorded = recordInLeague(door, scoreFile, game, *league.board, &whyNot);
  } else if (session.knownByName) {
    // The record is found, or added, by name at this moment under the lock: callers
    // who started together must not all take the number that was free then.
    if (std::optional<std::int16_t> number = scores::storeResultByName(scoreFile, session.userName, finalCount,
                                                           &whyNot, door.scoreLockWait,
                                                           session.numberDidNotFit)) {
      session.userNumber = *number;
      recorded = true;
    }
  } else {
    recorded = scores::storeResult(scoreFile, session.userNumber, session.userName, finalCount,
                                   &whyNot, door.scoreLockWait);
  }
  if (recorded) {
    refreshBulletins(door);
  } else {
    door::logLine(door, "Game of " + session.userName + " (user " +
                            std::to_string(session.userNumber) + ") not recorded in " +
                            scoreFile.filename().string() + ": " + whyNot);
  }
  door::pressAnyKey(door);
}

}  // namespace gax::frontend
