/*
 * Answers register reads and writes as an 8250 would, from state the test sets. The port's offset
 * from its base picks the register, and each access is counted first. Queued input leaves through
 * the receive buffer, while bytes written to the transmitter pile up in order.
 */
#include "doubles/scripted_uart.h"

namespace gax::testing {

namespace uart = platform::uart;

namespace {
std::uint16_t baseOf(std::uint16_t port) {
  for (std::uint16_t base : uart::kComBases) {
    if (port >= base && port < base + uart::kRegisterSpan) return base;
  }
  // A port outside the known ranges is rounded down to a multiple of 8: 0x2345 gives 0x2340.
  return port & ~std::uint16_t{7};
}
}  // namespace

std::uint8_t ScriptedUart::readPort(std::uint16_t port) {
  ++accesses_;
  lastBase_ = baseOf(port);
  switch (port - lastBase_) {
    case uart::kReceiveBuffer: {
      if (input_.empty()) return 0;
      auto byte = static_cast<std::uint8_t>(input_.front());
      input_.pop_front();
      return byte;
    }
    case uart::kLineStatus: {
      ++lineStatusReads_;
      std::uint8_t status = 0;
      if (!input_.empty()) status |= uart::kLsrDataReady;
      // While stuck, the transmitter never shows empty and busyReads_ is not used up. With
      // busyReads_ at 2, the third status read is the first to show it empty.
      if (!stuck_) {
        if (busyReads_ > 0) {
          --busyReads_;
        } else {
          status |= uart::kLsrTransmitterEmpty;
        }
      }
      return status;
    }
    case uart::kModemStatus:
      return static_cast<std::uint8_t>((carrier_ ? uart::kMsrCarrierDetect : 0) |
                                       (cts_ ? uart::kMsrCts : 0));
    case uart::kModemControl:
      return modemControl_;
    default:
      return 0;
  }
}

void ScriptedUart::writePort(std::uint16_t port, std::uint8_t value) {
  ++accesses_;
  lastBase_ = baseOf(port);
  switch (port - lastBase_) {
    case uart::kTransmitHolding:
      sent_.push_back(static_cast<char>(value));
      break;
    case uart::kInterruptEnable:
      ierWrites_.push_back(value);
      break;
    case uart::kModemControl:
      modemControl_ = value;
      break;
    default:
      break;
  }
}

}  // namespace gax::testing
