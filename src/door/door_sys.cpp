#include "door/door_sys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/drop_file_caller.h"
#include "door/drop_text.h"
#include "platform/uart/registers.h"

namespace gax::door {

namespace {

namespace uart = platform::uart;

constexpr std::size_t kPortLine = 1;
// The board's node number (line 4) is only shown to callers on other nodes, so it is not
// checked hard; the alias (line 36) is only in the 52-line form.
constexpr CallerLines kCallerLines{
    .userNumber = 26, .realName = 10, .alias = 36, .minutesLeft = 19, .node = 4};

constexpr int kLocalPort = 0;
// DOOR.SYS names no board: the farewell says where the caller goes back to.
constexpr std::string_view kBoardName = "the BBS";

void choosePort(DoorSession& session, const DropFileLines& lines) {
  const std::optional<int> port = comPortNumber(lines.text(kPortLine));
  if (port == kLocalPort) {
    session.localMode = true;
    session.comPort = 0;
    session.uartBase = 0;
    return;
  }
  session.localMode = false;
  session.comPort = static_cast<std::int16_t>(port.value_or(1));
  session.uartBase = port ? uart::comPortBase(*port) : 0;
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
  readCaller(session, lines, kCallerLines);
}

}  // namespace gax::door
