#include "door/status_line.h"

#include <string_view>

#include "door/session_clock.h"
#include "platform/local_screen.h"

namespace gax::door {

namespace {

constexpr std::size_t kUserNumberWidth = 4;
constexpr std::size_t kNameWidth = 16;
constexpr std::size_t kSecurityWidth = 3;
constexpr std::size_t kMinutesWidth = 4;
constexpr std::size_t kKilobytesWidth = 3;
constexpr std::size_t kStackWidth = 4;
// The system keeps no security level for its callers.
constexpr int kSecurityLevel = 0;
constexpr std::int64_t kBytesPerKilobyte = 1024;
// The two mark positions at the end of the line; nothing in this program sets them.
constexpr std::string_view kNoMarks = "  ";

constexpr int kStatusRow = 24;
constexpr int kFirstColumn = 1;
constexpr int kWindowTop = 1;
constexpr int kWindowBottom = 23;

// Right-aligned in the field; a number that does not fit is written in full behind a
// "%", pushing the rest of the line to the right.
std::string numberField(std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() > width) return "%" + digits;
  return std::string(width - digits.size(), ' ') + digits;
}

std::string textField(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// To the nearest kilobyte, half a kilobyte away from zero; in whole numbers, so that
// no byte count is too large for it.
std::int64_t roundedKilobytes(std::int64_t bytes) {
  const std::int64_t whole = bytes / kBytesPerKilobyte;
  const std::int64_t rest = bytes % kBytesPerKilobyte;
  constexpr std::int64_t kHalf = kBytesPerKilobyte / 2;
  if (rest >= kHalf) return whole + 1;
  if (rest <= -kHalf) return whole - 1;
  return whole;
}

}  // namespace

std::string formatStatusLine(const DoorSession& session, const platform::MemoryFigures& memory) {
  std::string line = "User:";
  line += numberField(session.userNumber, kUserNumberWidth);
  line += " " + textField(session.userName, kNameWidth);
  line += " Sec:" + numberField(kSecurityLevel, kSecurityWidth);
  line += " MaxTime/Left:" + numberField(session.minutesAllowed, kMinutesWidth);
  line += "/" + numberField(session.minutesRemaining, kMinutesWidth);
  line += "  RAM:" + numberField(roundedKilobytes(memory.freeDataBytes), kKilobytesWidth);
  line += "k/" + numberField(roundedKilobytes(memory.freeStringBytes), kKilobytesWidth);
  line += "k/" + numberField(memory.freeStack, kStackWidth);
  line += " ";
  line += kNoMarks;
  return line;
}

void drawStatusLine(DoorContext& door) {
  using platform::PcColour;
  platform::LocalScreen& screen = door.devices.screen;
  screen.saveCursor();
  // Row 24 lies outside the text window that the program's output scrolls in.
  screen.setFullWindow();
  minutesLeft(door);
  screen.setCursor(kStatusRow, kFirstColumn);
  screen.setColours(PcColour::Black, PcColour::White);
  screen.write(formatStatusLine(door.session, door.devices.memory.read()));
  screen.setColours(PcColour::Green, PcColour::Black);
  screen.setWindow(kWindowTop, kWindowBottom);
  screen.restoreCursor();
}

}  // namespace gax::door
