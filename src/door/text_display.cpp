#include "door/text_display.h"

#include <optional>
#include <vector>

#include "door/key_input.h"
#include "door/output.h"
#include "platform/files/text_files.h"

namespace gax::door {

namespace {

// "MM-DD-YYYY": where each part of the date text begins.
constexpr std::size_t kDateTextLength = 10;
constexpr std::size_t kMonthAt = 0;
constexpr std::size_t kDayAt = 3;
constexpr std::size_t kYearDigitsAt = 8;
constexpr std::size_t kTwoDigits = 2;

void reportMissing(DoorContext& door, std::string_view fileName) {
  sendListingLine(door, "File: " + std::string(fileName) + " missing. ");
  logLine(door, "File: " + std::string(fileName) + " missing.");
}

}  // namespace

void sendLine(DoorContext& door, std::string_view text) {
  sendTextLine(door, text);
  pauseCheck(door);
}

void sendListingLine(DoorContext& door, std::string_view text) {
  sendTextLine(door, text);
  pauseCheckDroppingKeys(door);
}

void showTextFile(DoorContext& door, std::string_view fileName) {
  std::filesystem::path path = platform::resolveFileName(door.homeDirectory, fileName);
  if (platform::fileLength(path) == 0) {
    // An empty file is as good as none, and is not left lying about; anything that is
    // not a plain file (a link, a fifo, a directory) is the sysop's and stays.
    platform::removeEmptyRegularFile(path);
    reportMissing(door, fileName);
    return;
  }
  std::optional<std::vector<std::string>> lines = platform::readTextLines(path);
  if (!lines) {
    // There but unreadable: reported like a missing one, and left where it is.
    reportMissing(door, fileName);
    return;
  }
  // Every line runs to the end of the file: the pause check after each line holds the
  // display on Ctrl-S and drops any other key, and no key stops it early. A caller
  // who has gone stops it.
  for (const std::string& line : *lines) {
    if (!door.session.online) return;
    sendListingLine(door, line);
  }
}

void logLine(DoorContext& door, std::string_view text) {
  logLineAt(door.homeDirectory, door.devices.clock, text);
}

void logLineAt(const std::filesystem::path& homeDirectory, platform::Clock& clock,
               std::string_view text) {
  std::string line =
      logDateFromDateText(clock.dateText()) + " " + clock.timeOfDay() + " " + std::string(text);
  // The log is a courtesy to the sysop: a log that cannot be written stops nothing.
  platform::appendTextLine(platform::resolveFileName(homeDirectory, kLogFileName), line);
}

std::string logDate(DoorContext& door) {
  return logDateFromDateText(door.devices.clock.dateText());
}

std::string logDateFromDateText(std::string_view dateText) {
  if (dateText.size() < kDateTextLength) return std::string(dateText);
  std::string date;
  date += dateText.substr(kYearDigitsAt, kTwoDigits);
  date += dateText.substr(kMonthAt, kTwoDigits);
  date += dateText.substr(kDayAt, kTwoDigits);
  return date;
}

}  // namespace gax::door
