#include "door/door32_sys.h"

#include <limits>
#include <optional>
#include <string>

#include "door/drop_file_caller.h"
#include "platform/line/inherited_socket.h"
#include "platform/uart/registers.h"

namespace gax::door {

namespace {

constexpr std::size_t kCommTypeLine = 1;
constexpr std::size_t kHandleLine = 2;
// The board's node number (line 11) is only shown to callers on other nodes, so it is
// not checked hard.
constexpr CallerLines kCallerLines{
    .boardName = 4, .userNumber = 5, .realName = 6, .alias = 7, .minutesLeft = 9, .node = 11};

constexpr long long kLocalType = 0;
constexpr long long kSerialType = 1;
constexpr long long kTelnetType = 2;
// Boards write -1 (or 0) when there is no handle to pass.
constexpr long long kNoHandle = -1;
// Every caller the board reaches is on COM1 to the rest of the door.
constexpr std::int16_t kRemotePort = 1;

void setRemote(DoorSession& session) {
  session.localMode = false;
  session.comPort = kRemotePort;
  session.uartBase = platform::uart::kCom1Base;
}

void setLocal(DoorSession& session) {
  session.localMode = true;
  session.comPort = 0;
  session.uartBase = 0;
}

std::string socketProblem(platform::InheritedSocket found, long long handle) {
  const std::string descriptor = "descriptor " + std::to_string(handle);
  switch (found) {
    case platform::InheritedSocket::NotOpen:
      return descriptor + " is not open in the door (the board must pass its socket open).";
    case platform::InheritedSocket::NotSocket:
      return descriptor + " is not a socket.";
    case platform::InheritedSocket::NotTcp:
      return descriptor + " is a socket but not a TCP connection.";
    case platform::InheritedSocket::Tcp:
      break;
  }
  return {};
}

// Line 2 as a descriptor the door may use, or kNoHandle; anything else is fatal.
long long handleOf(const DropFileLines& lines) {
  std::optional<long long> handle = lines.wholeNumber(kHandleLine);
  if (!handle) {
    lines.fail(kHandleLine, lines.quoted(kHandleLine) + " is not a handle number.");
  }
  if (*handle < kNoHandle) {
    lines.fail(kHandleLine,
               "handle " + std::to_string(*handle) + " is no descriptor (-1 is none).");
  }
  return *handle > 0 ? *handle : kNoHandle;
}

// What the handle is in the door; a number beyond any descriptor is not open.
platform::InheritedSocket socketAt(long long handle) {
  if (handle <= 0 || handle > std::numeric_limits<int>::max()) {
    return platform::InheritedSocket::NotOpen;
  }
  return platform::checkInheritedSocket(static_cast<int>(handle));
}

void useTelnetLine(DoorSession& session, const DropFileLines& lines) {
  const long long handle = handleOf(lines);
  setRemote(session);
  if (handle == kNoHandle) {
    // The board runs the door with the caller on standard input and output.
    session.stdioOption = true;
    return;
  }
  const platform::InheritedSocket found = socketAt(handle);
  if (found != platform::InheritedSocket::Tcp)
    lines.fail(kHandleLine, socketProblem(found, handle));
  session.boardSocket = static_cast<int>(handle);
}

void chooseLine(DoorSession& session, const DropFileLines& lines) {
  if (session.stdioOption) {
    setRemote(session);
    return;
  }
  const std::optional<long long> type = lines.wholeNumber(kCommTypeLine);
  if (type == kTelnetType) {
    useTelnetLine(session, lines);
  } else if (type == kSerialType) {
    setRemote(session);
  } else if (type == kLocalType) {
    // Some boards write type 0 and still pass the caller's live socket in line 2.
    const std::optional<long long> handle = lines.wholeNumber(kHandleLine);
    if (handle && socketAt(*handle) == platform::InheritedSocket::Tcp) {
      setRemote(session);
      session.boardSocket = static_cast<int>(*handle);
    } else {
      setLocal(session);
    }
  } else {
    lines.fail(kCommTypeLine, "comm type " + lines.quoted(kCommTypeLine) +
                                  " is not 0 (local), 1 (serial) or 2 (telnet).");
  }
}

}  // namespace

void convertDoor32File(DoorSession& session, const DropFileLines& lines) {
  session.boardSocket = -1;
  chooseLine(session, lines);
  readCaller(session, lines, kCallerLines);
}

}  // namespace gax::door
