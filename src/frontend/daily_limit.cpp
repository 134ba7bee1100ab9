/*
 * Hangs the count of daily games on the door as its gameAllowed hook, which answers whether a game
 * may start. The message is converted once at installation, while file, date and caller are looked
 * up at each call, so a new date starts a new count.
 */
#include "frontend/daily_limit.h"

#include "door/key_input.h"
#include "door/output.h"
#include "door/text_display.h"
#include "frontend/bulletin_data.h"
#include "frontend/daily_games.h"
#include "platform/files/text_files.h"

namespace gax::frontend {

void installDailyLimit(door::DoorContext& door, std::int64_t gamesPerDay,
                       const std::string& message) {
  // No hook is set here, so gameAllowed stays as it was.
  if (gamesPerDay <= 0) return;
  // The caller's screen takes code page 437, as every other text the door shows.
  door.gameAllowed = [&door, gamesPerDay, shown = bulletinTitleFromArgument(message)] {
    const std::filesystem::path file =
        platform::resolveFileName(door.homeDirectory, kDailyGamesFileName);
    std::string whyNot;
    switch (countGameToday(file, door.devices.clock.dateText(), door.session.userName, gamesPerDay,
                           &whyNot, door.scoreLockWait)) {
      case DailyGame::Counted:
        return true;
      case DailyGame::Unknown:
        door::logLine(door, "Games a day not counted: " + file.string() + ": " + whyNot);
        return true;
      case DailyGame::LimitReached:
        break;
    }
    // Only a reached limit gets this far.
    door::sendLine(door, "");
    door::sendLine(door, shown);
    door::pressAnyKey(door);
    return false;
  };
}

}  // namespace gax::frontend
