#include "platform/uart/chip_8250.h"

#include <utility>

namespace gax::platform::uart {

namespace {

// Registers that the program never reads (interrupt identification, line control,
// scratch) read as zero.
constexpr std::uint8_t kUnusedRegister = 0x00;

}  // namespace

std::uint8_t Chip8250::read(std::uint16_t offset) {
  switch (offset) {
    case kReceiveBuffer:
      return std::exchange(received_, std::nullopt).value_or(0);
    case kInterruptEnable:
      return interruptEnable_;
    case kModemControl:
      return modemControl_;
    case kLineStatus:
      return lineStatus();
    case kModemStatus:
      return modemStatus();
    default:
      return kUnusedRegister;
  }
}

void Chip8250::write(std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case kTransmitHolding:
      transmitted_ = value;
      return;
    case kInterruptEnable:
      // Recorded only: the emulation raises no interrupts.
      interruptEnable_ = value;
      return;
    case kModemControl:
      modemControl_ = value;
      return;
    default:
      return;
  }
}

std::optional<std::uint8_t> Chip8250::takeTransmitted() {
  return std::exchange(transmitted_, std::nullopt);
}

void Chip8250::setModemLines(bool carrier, bool clearToSend) {
  carrier_ = carrier;
  clearToSend_ = clearToSend;
}

// The holding register is empty once the carrying side has taken its byte and has
// room for the next.
std::uint8_t Chip8250::lineStatus() const {
  std::uint8_t status = 0;
  if (received_) status |= kLsrDataReady;
  if (!transmitted_ && transmitterRoom_) status |= kLsrTransmitterEmpty;
  return status;
}

std::uint8_t Chip8250::modemStatus() const {
  std::uint8_t status = 0;
  if (carrier_) status |= kMsrCarrierDetect;
  if (clearToSend_) status |= kMsrCts;
  return status;
}

}  // namespace gax::platform::uart
