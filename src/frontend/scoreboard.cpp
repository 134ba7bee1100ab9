#include "frontend/scoreboard.h"

#include "door/drop_text.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "door/text_display.h"
#include "scores/score_store.h"

namespace gax::frontend {

namespace {

constexpr std::size_t kUserColumnWidth = 7;
constexpr std::size_t kHighScoreColumnWidth = 12;
constexpr std::size_t kGamesColumnWidth = 7;

constexpr std::string_view kScoreboardHeader = "Handle              User   High Score   Games";

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::string decimalWithoutSign(std::int64_t value) {
  std::string text = std::to_string(value);
  if (value < 0) text.erase(0, 1);
  return text;
}

std::string formatScoreRow(const scores::ScoreRecord& record) {
  // A handle stored before names were cleaned may hold terminal commands.
  return scores::makeHandle(door::printableText(record.handle)) + " " +
         padLeft(decimalWithoutSign(record.userNumber), kUserColumnWidth) + " " +
         padLeft(decimalWithoutSign(record.highScore), kHighScoreColumnWidth) + " " +
         padLeft(decimalWithoutSign(record.gamesPlayed), kGamesColumnWidth);
}

std::filesystem::path scoreFilePath(const door::DoorContext& door) {
  return scores::scoreFilePathIn(door.homeDirectory);
}

void showScoreboard(door::DoorContext& door) {
  const door::ScreenStrings& strings = door.strings;
  // The caller's form feed right after the clear: a terminal that clears on it would
  // wipe a title sent before it.
  door::sendText(door, strings.ansiNormal + std::string(door::ansi::kClearScreen));
  door::formFeedRemote(door);
  door::sendListingLine(door, kScoreboardTitle);
  door::sendListingLine(door, "");
  door::sendListingLine(door,
                        strings.ansiBold + std::string(kScoreboardHeader) + strings.ansiNormal);
  // The records are read first and shown afterwards: a caller who holds the list with
  // Ctrl-S must not hold the file's lock, which the other nodes need to record games.
  for (const scores::ScoreRecord& record : scores::readScoreRecords(scoreFilePath(door))) {
    door::sendListingLine(door, formatScoreRow(record));
  }
}

}  // namespace gax::frontend
