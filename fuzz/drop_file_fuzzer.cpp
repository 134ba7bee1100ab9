// One drop-file loader on a file of any bytes, once with -STDIO and once without: a
// caller is read, or the program stops with a message; it never crashes. A caller read
// is within bounds: minutes clamped to 16 bits, names without control bytes, a local
// call or a remote one on COM1 to COM4, and without -STDIO the port the file names.
// Built once per loader, which these name: GAX_DROP_OPTION (the command-line option that
// picks it), GAX_DROP_FILE (the file's name), GAX_DROP_MINUTES_LINE and
// GAX_DROP_MINUTES_DIVISOR (the line of the time left, in minutes once divided), and
// GAX_DROP_PORT_LINE (the line naming the port, 0 for none) with GAX_DROP_PORT_IS_NUMBER
// (a plain number there rather than "COMn").
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "door/drop_file_numbers.h"
#include "door/drop_text.h"
#include "doubles/test_door.h"
#include "frontend/command_line.h"
#include "fuzz_support.h"
#include "platform/files/text_files.h"
#include "platform/uart/registers.h"

using namespace gax;

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kDelete = 0x7F;
constexpr double kRoundingSlack = 0.5;

// The file's lines as the loader sees them.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
  std::vector<std::string> lines =
      platform::readTextLines(path).value_or(std::vector<std::string>{});
  if (!lines.empty() && lines.front().starts_with(kUtf8ByteOrderMark)) {
    lines.front().erase(0, kUtf8ByteOrderMark.size());
  }
  return lines;
}

std::string lineText(const std::vector<std::string>& lines, std::size_t number) {
  return number >= 1 && number <= lines.size() ? lines[number - 1] : std::string{};
}

bool hasControlByte(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < kFirstPrintable || byte == kDelete) return true;
  }
  return false;
}

void checkMinutes(const door::DoorSession& session, const std::vector<std::string>& lines) {
  const double given =
      door::numberValue(lineText(lines, GAX_DROP_MINUTES_LINE)) / GAX_DROP_MINUTES_DIVISOR;
  constexpr double kMost = std::numeric_limits<std::int16_t>::max();
  constexpr double kLeast = std::numeric_limits<std::int16_t>::min();
  const double minutes = session.minutesAllowed;
  if (given > kMost) {
    if (minutes != kMost) fuzz::violated("minutes above 16 bits not held at the most");
  } else if (given < kLeast) {
    if (minutes != kLeast) fuzz::violated("minutes below 16 bits not held at the least");
  } else if (std::fabs(minutes - given) > kRoundingSlack) {
    fuzz::violated("minutes not the file's, rounded");
  }
}

// The port the file's port line names; nothing when it names none the door knows.
std::optional<int> portInFile(const std::vector<std::string>& lines) {
  const std::string text = lineText(lines, GAX_DROP_PORT_LINE);
  if constexpr (GAX_DROP_PORT_IS_NUMBER) {
    std::optional<std::int16_t> number = door::roundToInt16(door::numberValue(text));
    if (!number) return std::nullopt;
    return *number;
  }
  return door::comPortNumber(text);
}

void checkPort(const door::DoorSession& session, const std::vector<std::string>& lines,
               bool stdioGiven) {
  if (session.localMode) {
    if (session.comPort != 0 || session.uartBase != 0) fuzz::violated("a local call on a port");
    return;
  }
  const auto& bases = platform::uart::kComBases;
  if (std::find(bases.begin(), bases.end(), session.uartBase) == bases.end()) {
    fuzz::violated("a remote call at a base that is not COM1 to COM4's");
  }
  // Without -STDIO the caller is where the file says, and nowhere else: on a socket the
  // board handed over, on standard input and output the file asked for, or on its port.
  if (stdioGiven || session.stdioOption || session.boardSocket >= 0) return;
  if (session.uartBase != platform::uart::comPortBase(session.comPort)) {
    fuzz::violated("a remote call without -STDIO at a base not its port's");
  }
  if constexpr (GAX_DROP_PORT_LINE == 0) return;
  if (portInFile(lines) != session.comPort) {
    fuzz::violated("a remote call without -STDIO not on the port its file names");
  }
}

void checkSession(const door::DoorSession& session, const std::filesystem::path& file,
                  bool stdioGiven) {
  const std::vector<std::string> lines = fileLines(file);
  checkMinutes(session, lines);
  if (hasControlByte(session.userName)) fuzz::violated("a control byte in the caller's name");
  if (hasControlByte(session.boardName)) fuzz::violated("a control byte in the board's name");
  checkPort(session, lines, stdioGiven);
}

void loadWith(std::string_view bytes, bool stdioGiven) {
  const std::filesystem::path& directory = fuzz::scratchDirectory();
  const std::filesystem::path file = directory / GAX_DROP_FILE;
  fuzz::writeFile(file, bytes);
  testing::TestDoor t;
  t.door.session = door::DoorSession{};
  t.door.homeDirectory = directory;
  std::vector<std::string> arguments{GAX_DROP_OPTION};
  if (stdioGiven) arguments.emplace_back("-STDIO");
  frontend::applyOptions(frontend::parseCommandLine(arguments), t.door.session);
  try {
    door::loadDropFile(
        t.door, door::DropFileLocation{directory, std::nullopt},
        [](std::string_view) { return std::int16_t{1}; }, [](const door::DoorSession&) {});
  } catch (const testing::ProgramExit& exit) {
    if (exit.status != 0 && exit.message.empty()) fuzz::violated("a failure without a message");
    return;
  }
  checkSession(t.door.session, file, stdioGiven);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  loadWith(bytes, /*stdioGiven=*/true);
  loadWith(bytes, /*stdioGiven=*/false);
  return 0;
}
