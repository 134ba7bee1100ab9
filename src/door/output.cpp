#include "door/output.h"

#include <chrono>
#include <optional>

#include "platform/keyboard.h"
#include "platform/uart/registers.h"

namespace gax::door {

namespace uart = platform::uart;

namespace {

constexpr std::chrono::seconds kTransmitStall{kTransmitStallSeconds};
constexpr int kRawPauseSeconds = 1;
constexpr std::string_view kLineEnd = "\r\n";

std::uint8_t readRegister(DoorContext& door, std::uint16_t offset) {
  return door.devices.port.readPort(door.session.uartBase + offset);
}

void writeRegister(DoorContext& door, std::uint16_t offset, std::uint8_t value) {
  door.devices.port.writePort(door.session.uartBase + offset, value);
}

// Measures how long the line has refused the byte in hand. The clock is read only once
// a register has said "not yet", so that a line that keeps up costs no clock reads.
// The rule is the door's, not the line port's: it bounds each wait for output on the
// door's clock, it covers CTS only where the door was told to wait for it (-CTS), and
// it marks the session as stalled, which no register of the chip could tell the door.
class StallTimer {
 public:
  explicit StallTimer(platform::Clock& clock) : clock_(clock) {}

  bool expired() {
    const auto now = clock_.monotonicNow();
    if (!since_) since_ = now;
    now_ = now;
    return now - *since_ >= kTransmitStall;
  }
  // What is left of the stall time, as the last expired() saw it.
  std::chrono::milliseconds remaining() const {
    return std::chrono::ceil<std::chrono::milliseconds>(kTransmitStall - (now_ - *since_));
  }

 private:
  platform::Clock& clock_;
  std::optional<std::chrono::steady_clock::time_point> since_;
  std::chrono::steady_clock::time_point now_{};
};

// Reads the register until the bit is set, sleeping between two reads that show it
// clear until the line may take a byte, at most to the end of the stall time. False
// when the line has taken nothing for the whole stall time: a port that never
// empties, or CTS that never rises after a hang-up, must not hold the program.
bool waitForBit(DoorContext& door, std::uint16_t offset, std::uint8_t mask, StallTimer& stall) {
  while ((readRegister(door, offset) & mask) == 0) {
    if (stall.expired()) return false;
    door.devices.waiter.waitForOutput(stall.remaining());
  }
  return true;
}

// Hands one byte to the transmitter once it is empty (and CTS is up with -CTS).
// False when the line stalled and the byte was not sent.
bool transmitByte(DoorContext& door, std::uint8_t byte) {
  StallTimer stall(door.devices.clock);
  if (!waitForBit(door, uart::kLineStatus, uart::kLsrTransmitterEmpty, stall)) return false;
  if (door.session.ctsFlow && !waitForBit(door, uart::kModemStatus, uart::kMsrCts, stall)) {
    return false;
  }
  writeRegister(door, uart::kTransmitHolding, byte);
  return true;
}

// A caller whose line took nothing for the whole stall time (a frozen client, a dead
// link that TCP has not noticed) is gone: the session ends as on a lost carrier, and
// the line is hung up, so that no carrier check brings it back.
void giveUpStalledLine(DoorContext& door) {
  door.session.lineStalled = true;
  door.session.online = false;
  setDtr(door, false);
}

// Sends the bytes in order until the line stalls; the rest of the bytes are not
// offered to it.
void transmitBytes(DoorContext& door, std::string_view bytes) {
  for (char c : bytes) {
    if (!transmitByte(door, static_cast<std::uint8_t>(c))) {
      giveUpStalledLine(door);
      return;
    }
  }
}

}  // namespace

void sendText(DoorContext& door, std::string_view text) {
  checkCarrier(door);
  if (!door.session.localMode && door.session.online && !text.empty()) transmitBytes(door, text);
  // The caller's side first: the sysop sees the text once the line has it.
  door.devices.console.write(text);
}

void sendTextLine(DoorContext& door, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  sendText(door, line);
}

void sendToCallerThenWaitASecond(DoorContext& door, std::string_view bytes) {
  if (door.session.localMode) return;
  // Nobody to pause for: a caller who has gone must not hold the session a second more.
  checkCarrier(door);
  if (!door.session.online) return;
  transmitBytes(door, bytes);
  door.devices.waiter.waitSecondsOrLocalKey(kRawPauseSeconds);
}

void checkCarrier(DoorContext& door) {
  if (door.session.localMode) {
    door.session.online =
        !door.devices.keyboard.terminalGone() && !door.devices.console.terminalGone();
    return;
  }
  if (door.session.lineStalled) {
    door.session.online = false;
    return;
  }
  const bool carrier = (readRegister(door, uart::kModemStatus) & uart::kMsrCarrierDetect) != 0;
  door.session.online = carrier;
  if (!carrier) setDtr(door, false);
}

void setDtr(DoorContext& door, bool raised) {
  if (door.session.localMode) return;
  const std::uint8_t control = readRegister(door, uart::kModemControl);
  const std::uint8_t changed = raised ? static_cast<std::uint8_t>(control | uart::kMcrDtr)
                                      : static_cast<std::uint8_t>(control & ~uart::kMcrDtr);
  writeRegister(door, uart::kModemControl, changed);
}

void formFeedRemote(DoorContext& door) {
  if (!door.session.localMode) sendToCallerThenWaitASecond(door, door.strings.formFeed);
}

}  // namespace gax::door
