#include "door/key_input.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "door/chat.h"
#include "door/end_program.h"
#include "door/output.h"
#include "door/session_clock.h"
#include "door/status_line.h"
#include "platform/keyboard.h"
#include "platform/uart_registers.h"

namespace gax::door {

namespace uart = platform::uart;

namespace {

constexpr std::string_view kTimeExpired = "\r\nTime Expired.\r\n";
constexpr std::string_view kChatTerminated = "\r\nChat Mode Terminated.\r\n";
constexpr std::string_view kPressAnyKey = "<Press Any KEY> ";
constexpr std::string_view kErase = "\b \b";

void endIfTimeUsedUp(DoorContext& door) {
  minutesLeft(door);
  // Zero minutes left is still the caller's time; only below zero is it over.
  if (door.session.minutesRemaining >= 0) return;
  sendText(door, kTimeExpired);
  endProgram(door);
}

// A waiting byte from the caller, looked for a bounded number of times.
std::optional<int> readCallerByte(DoorContext& door) {
  const std::uint16_t base = door.session.uartBase;
  for (int read = 0; read < uart::kLineStatusReadsPerPoll; ++read) {
    if ((door.devices.port.readPort(base + uart::kLineStatus) & uart::kLsrDataReady) != 0) {
      return door.devices.port.readPort(base + uart::kReceiveBuffer);
    }
  }
  return std::nullopt;
}

void changeMinutesAllowed(DoorContext& door, int by) {
  const int changed =
      std::clamp<int>(door.session.minutesAllowed + by, std::numeric_limits<std::int16_t>::min(),
                      std::numeric_limits<std::int16_t>::max());
  door.session.minutesAllowed = static_cast<std::int16_t>(changed);
  drawStatusLine(door);
}

// F1 read by the chat's own editor: the chat ends, and the editor gets Enter so that
// it closes the line it was reading.
int endChat(DoorContext& door) {
  door.chat.chatActive = false;
  sendText(door, kChatTerminated);
  return platform::kEnterKey;
}

// What a sysop key does: a result for the poll, or nothing when the poll goes on
// reading the keyboard.
std::optional<int> actOnFunctionKey(DoorContext& door, std::uint8_t scanCode) {
  switch (scanCode) {
    case platform::kScanF1:
      if (door.chat.chatActive) return endChat(door);
      runChat(door);
      return std::nullopt;
    case platform::kScanF3:
      changeMinutesAllowed(door, +1);
      return std::nullopt;
    case platform::kScanF4:
      changeMinutesAllowed(door, -1);
      return std::nullopt;
    case platform::kScanF10:
      door.session.online = false;
      return kNoKey;
    default:
      return kNoKey;
  }
}

int readLocalKey(DoorContext& door) {
  for (;;) {
    const platform::LocalKey key = door.devices.keyboard.readKey();
    switch (key.kind) {
      case platform::LocalKey::Kind::None:
        return kNoKey;
      case platform::LocalKey::Kind::Character:
        return key.code;
      case platform::LocalKey::Kind::Function:
        if (std::optional<int> result = actOnFunctionKey(door, key.code)) return *result;
        break;
    }
  }
}

// The Ctrl-S pause: until a key, the line going offline, or the idle limit. Only a
// remote pause is counted, so a local one waits for ever and never warns.
void holdOutput(DoorContext& door) {
  const std::int32_t warnAt = halfIdleLimit(door.session);
  std::int32_t polls = 0;
  for (;;) {
    const int key = pollKey(door);
    if (!door.session.localMode && ++polls == warnAt) sendText(door, kIdleWarning);
    if (key != kNoKey || !door.session.online || polls > door.session.idleLimit) return;
    door.devices.waiter.waitForInputOrTick();
  }
}

}  // namespace

std::int32_t halfIdleLimit(const DoorSession& session) {
  return (static_cast<std::int32_t>(session.idleLimit) + 1) / 2;
}

int pollKey(DoorContext& door) {
  endIfTimeUsedUp(door);
  checkCarrier(door);
  if (!door.session.online) return kNoKey;
  // The caller's line comes first; a local key waits for a later poll.
  if (!door.session.localMode) {
    std::optional<int> byte = readCallerByte(door);
    if (byte && !door.callerKeysIgnored) return *byte;
  }
  return readLocalKey(door);
}

int idleWait(DoorContext& door, const std::function<void()>& onGiveUp) {
  std::int32_t polls = 0;
  for (;;) {
    if (!door.session.online || polls > door.session.idleLimit) {
      onGiveUp();
      return kNoKey;
    }
    const int key = pollKey(door);
    ++polls;
    if (key != kNoKey) return key;
    door.devices.waiter.waitForInputOrTick();
  }
}

void pauseCheck(DoorContext& door) {
  // A key typed during output is consumed here; only Ctrl-S means anything.
  if (pollKey(door) == kCtrlS) holdOutput(door);
}

void pressAnyKey(DoorContext& door) {
  sendText(door, kPressAnyKey);
  idleWait(door, [] {});
}

void sendBackspace(DoorContext& door) {
  sendText(door, kErase);
}

}  // namespace gax::door
