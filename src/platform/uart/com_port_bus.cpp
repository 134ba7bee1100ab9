#include "platform/uart/com_port_bus.h"

#include <utility>

namespace gax::platform::uart {

namespace {

// What an I/O port reads when nothing answers on the bus.
constexpr std::uint8_t kFloatingBus = 0xFF;

}  // namespace

ComPortBus::ComPortBus(BackEndOpener opener, Process& process)
    : opener_(std::move(opener)), process_(process) {}

ComPortBus::~ComPortBus() = default;

std::uint8_t ComPortBus::readPort(std::uint16_t address) {
  std::uint16_t offset = 0;
  Port* port = portAt(address, offset);
  if (port == nullptr) return kFloatingBus;
  return readRegister(*port, offset);
}

void ComPortBus::writePort(std::uint16_t address, std::uint8_t value) {
  std::uint16_t offset = 0;
  Port* port = portAt(address, offset);
  if (port == nullptr) return;
  writeRegister(*port, offset, value);
}

ComPortBus::Port* ComPortBus::portAt(std::uint16_t address, std::uint16_t& offset) {
  if (lastPort_ != nullptr && address >= lastBase_ && address < lastBase_ + kRegisterSpan) {
    offset = static_cast<std::uint16_t>(address - lastBase_);
    return lastPort_;
  }
  for (std::size_t index = 0; index < kComBases.size(); ++index) {
    const std::uint16_t base = kComBases[index];
    if (address >= base && address < base + kRegisterSpan) {
      offset = static_cast<std::uint16_t>(address - base);
      lastPort_ = &ports_[index];
      lastBase_ = base;
      return lastPort_;
    }
  }
  return nullptr;
}

// Opened at the first access. A back end that cannot be opened ends the program;
// should the process carry on regardless, the port acts as one with no caller on it
// and is not tried again.
LineBackEnd* ComPortBus::backEndOf(Port& port) {
  if (!port.openAttempted) {
    port.openAttempted = true;
    const int comPort = static_cast<int>(&port - ports_.data()) + 1;
    OpenedBackEnd opened = opener_(comPort);
    port.backEnd = std::move(opened.backEnd);
    if (!port.backEnd) {
      process_.fail(opened.failure);
      return nullptr;
    }
    port.backEnd->setUtf8(utf8Line_);
    port.backEnd->setPastesAsText(pastesAsText_);
    if (firstOpenedPort_ == nullptr) firstOpenedPort_ = &port;
  }
  return port.backEnd.get();
}

void ComPortBus::fetchReceived(Port& port, BackEnd& backEnd) {
  if (!port.chip.receiverFull() && backEnd.byteReady()) port.chip.receive(backEnd.takeByte());
}

std::uint8_t ComPortBus::readRegister(Port& port, std::uint16_t offset) {
  BackEnd* backEnd = backEndOf(port);
  if (backEnd != nullptr) {
    switch (offset) {
      case kReceiveBuffer:
        fetchReceived(port, *backEnd);
        break;
      case kLineStatus:
        fetchReceived(port, *backEnd);
        port.chip.setTransmitterRoom(backEnd->roomToSend());
        break;
      case kModemStatus: {
        const BackEnd::ModemLines lines = backEnd->modemLines();
        if (!lines.carrier) port.chip.clearReceiver();
        port.chip.setModemLines(lines.carrier, lines.clearToSend);
        break;
      }
      default:
        break;
    }
  }
  return port.chip.read(offset);
}

void ComPortBus::writeRegister(Port& port, std::uint16_t offset, std::uint8_t value) {
  BackEnd* backEnd = backEndOf(port);
  const bool dtrWasRaised = port.chip.dtrRaised();
  port.chip.write(offset, value);
  // A port whose back end could not be opened takes bytes and drops them.
  const std::optional<std::uint8_t> transmitted = port.chip.takeTransmitted();
  if (backEnd == nullptr) return;
  if (transmitted) backEnd->send(*transmitted);
  // Only a change of DTR reaches the line, so that the carrier check's repeated "DTR
  // off" does not hang up again and again.
  const bool dtrRaised = port.chip.dtrRaised();
  if (offset != kModemControl || dtrRaised == dtrWasRaised) return;
  if (!dtrRaised) port.chip.clearReceiver();
  backEnd->setDtr(dtrRaised);
}

wait::Need ComPortBus::prepareForWait(wait::Purpose purpose, wait::TimePoint now) {
  // A byte already received ends a wait for input before anything is flushed.
  if (purpose == wait::Purpose::Input && hasBufferedInput()) return {.readyNow = true};
  flushPendingOutput();
  if (firstOpenedPort_ == nullptr || !firstOpenedPort_->backEnd) return {};
  return firstOpenedPort_->backEnd->prepareForWait(purpose, now);
}

void ComPortBus::told(wait::Outcome outcome) {
  if (firstOpenedPort_ != nullptr && firstOpenedPort_->backEnd)
    firstOpenedPort_->backEnd->told(outcome);
}

bool ComPortBus::hasBufferedInput() {
  for (Port& port : ports_) {
    if (port.chip.receiverFull() || (port.backEnd && port.backEnd->hasBufferedInput())) return true;
  }
  return false;
}

void ComPortBus::flushPendingOutput() {
  for (Port& port : ports_) {
    if (port.backEnd) port.backEnd->flushPendingOutput();
  }
}

bool ComPortBus::hasPendingOutput() const {
  for (const Port& port : ports_) {
    if (port.backEnd && port.backEnd->hasPendingOutput()) return true;
  }
  return false;
}

void ComPortBus::setUtf8Line(bool utf8) {
  utf8Line_ = utf8;
  for (Port& port : ports_) {
    if (port.backEnd) port.backEnd->setUtf8(utf8);
  }
}

void ComPortBus::setPastesAsText(bool asText) {
  pastesAsText_ = asText;
  for (Port& port : ports_) {
    if (port.backEnd) port.backEnd->setPastesAsText(asText);
  }
}

void ComPortBus::drainOutput(std::chrono::milliseconds bound) {
  for (Port& port : ports_) {
    if (port.backEnd) port.backEnd->drainOutput(bound);
  }
}

}  // namespace gax::platform::uart
