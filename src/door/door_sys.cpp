#include "door/door_sys.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/drop_text.h"
#include "door/upper_case.h"
#include "platform/uart_registers.h"

namespace gax::door {

namespace {

namespace uart = platform::uart;

constexpr std::size_t kPortLine = 1;
constexpr std::size_t kFullNameLine = 10;
constexpr std::size_t kMinutesLeftLine = 19;
constexpr std::size_t kUserNumberLine = 26;
constexpr std::size_t kAliasLine = 36;  // only in the 52-line form

constexpr std::string_view kPortPrefix = "COM";
constexpr std::string_view kPortSuffix = ":";
constexpr int kLocalPort = 0;
constexpr int kLargestPort = 255;
// DOOR.SYS names no board: the farewell says where the caller goes back to.
constexpr std::string_view kBoardName = "the BBS";

// The n of "COMn:" or "COMn" in any case; nothing for any other text.
std::optional<int> portNumber(std::string_view line) {
  std::string upper = upperCaseText(line);
  std::string_view text = upper;
  if (!text.starts_with(kPortPrefix)) return std::nullopt;
  text.remove_prefix(kPortPrefix.size());
  if (text.ends_with(kPortSuffix)) text.remove_suffix(kPortSuffix.size());
  int number = -1;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc{} || stop != end || number < kLocalPort ||
      number > kLargestPort) {
    return std::nullopt;
  }
  return number;
}

std::uint16_t uartBaseOf(int port) {
  if (port < 1 || port > static_cast<int>(uart::kComBases.size())) return 0;
  return uart::kComBases[static_cast<std::size_t>(port - 1)];
}

void choosePort(DoorSession& session, const DropFileLines& lines) {
  const std::optional<int> port = portNumber(lines.trimmed(kPortLine));
  if (port == kLocalPort) {
    session.localMode = true;
    session.comPort = 0;
    session.uartBase = 0;
    return;
  }
  session.localMode = false;
  session.comPort = static_cast<std::int16_t>(port.value_or(1));
  session.uartBase = port ? uartBaseOf(*port) : 0;
  if (session.uartBase != 0) return;
  // Standard input and output need no port; without them there is none to talk to.
  if (!session.stdioOption) {
    lines.fail(kPortLine, lines.quoted(kPortLine) +
                              " is not COM0: (local) or COM1: to COM4:; start the door with "
                              "-STDIO when the caller is on standard input and output.");
  }
  session.comPort = 1;
  session.uartBase = uart::kCom1Base;
}

}  // namespace

void convertDoorSysFile(DoorSession& session, const DropFileLines& lines) {
  session.boardSocket = -1;
  choosePort(session, lines);
  session.boardName = kBoardName;
  session.userNumber = lines.rounded(kUserNumberLine);
  std::string_view alias = lines.has(kAliasLine) ? lines.trimmed(kAliasLine) : std::string_view{};
  session.userName = printableText(alias.empty() ? lines.trimmed(kFullNameLine) : alias);
  session.minutesAllowed = lines.clamped(kMinutesLeftLine);
}

}  // namespace gax::door
