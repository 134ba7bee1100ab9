#include "platform/emulated_uarts.h"

#include <string>
#include <utility>

namespace gax::platform {

namespace {

// What an I/O port reads when nothing answers on the bus.
constexpr std::uint8_t kFloatingBus = 0xFF;
// Registers that the program never reads (interrupt identification, line control,
// scratch) read as zero.
constexpr std::uint8_t kUnusedRegister = 0x00;

std::string openFailureMessage(int comPort, const OpenedLine& opened) {
  std::string reason = opened.reason.empty() ? opened.error : opened.reason;
  return "cannot open COM" + std::to_string(comPort) + " (" + opened.description + "): " + reason;
}

}  // namespace

EmulatedUarts::EmulatedUarts(LineOpener opener, Process& process, MonotonicNow now)
    : opener_(std::move(opener)), process_(process), now_(std::move(now)) {}

EmulatedUarts::~EmulatedUarts() = default;

std::uint8_t EmulatedUarts::readPort(std::uint16_t port) {
  // The key poll after a quiet wait: its status reads are answered straight from here.
  if (quietBurst_.reads > 0 && port == quietBurst_.port) {
    --quietBurst_.reads;
    return quietBurst_.status;
  }
  quietBurst_.reads = 0;
  std::uint16_t offset = 0;
  Uart* uart = uartAt(port, offset);
  if (uart == nullptr) return kFloatingBus;
  const std::uint8_t value =
      readRegister(*uart, lineOf(static_cast<int>(uart - uarts_.data())), offset);
  if (offset == uart::kLineStatus && uart->quietStatusReads > 0 &&
      (value & uart::kLsrDataReady) == 0) {
    quietBurst_ = {port, value, uart->quietStatusReads};
    uart->quietStatusReads = 0;
  }
  return value;
}

void EmulatedUarts::writePort(std::uint16_t port, std::uint8_t value) {
  quietBurst_.reads = 0;
  std::uint16_t offset = 0;
  Uart* uart = uartAt(port, offset);
  if (uart == nullptr) return;
  writeRegister(*uart, lineOf(static_cast<int>(uart - uarts_.data())), offset, value);
}

EmulatedUarts::Uart* EmulatedUarts::uartAt(std::uint16_t port, std::uint16_t& offset) {
  for (std::size_t index = 0; index < uart::kComBases.size(); ++index) {
    std::uint16_t base = uart::kComBases[index];
    if (port >= base && port < base + uart::kRegisterSpan) {
      offset = static_cast<std::uint16_t>(port - base);
      return &uarts_[index];
    }
  }
  return nullptr;
}

// The line behind COM(index + 1), opened at the first access. A line that cannot be
// opened ends the program; should the process carry on regardless, the port acts as
// one with no caller on it and is not tried again.
SerialLine* EmulatedUarts::lineOf(int index) {
  Uart& uart = uarts_[static_cast<std::size_t>(index)];
  if (!uart.openAttempted) {
    uart.openAttempted = true;
    OpenedLine opened = opener_(index + 1);
    if (!opened.line) process_.fail(openFailureMessage(index + 1, opened));
    uart.line = std::move(opened.line);
    if (uart.line) uart.line->setUtf8Input(utf8Line_);
    if (firstOpened_ == nullptr) firstOpened_ = &uart;
  }
  return uart.line.get();
}

std::uint8_t EmulatedUarts::readRegister(Uart& uart, SerialLine* line, std::uint16_t offset) {
  switch (offset) {
    case uart::kReceiveBuffer: {
      if (line != nullptr) receiverReady(uart, *line);
      std::uint8_t byte = uart.received.value_or(0);
      uart.received.reset();
      return byte;
    }
    case uart::kInterruptEnable:
      return uart.interruptEnable;
    case uart::kModemControl:
      return uart.modemControl;
    case uart::kLineStatus:
      return lineStatus(uart, line);
    case uart::kModemStatus:
      return modemStatus(uart, line);
    default:
      return kUnusedRegister;
  }
}

void EmulatedUarts::writeRegister(Uart& uart, SerialLine* line, std::uint16_t offset,
                                  std::uint8_t value) {
  switch (offset) {
    case uart::kTransmitHolding:
      if (line == nullptr) return;
      transmit(*line, value);
      uart.transmitterKnownEmpty = false;
      return;
    case uart::kInterruptEnable:
      // Recorded only: the emulation raises no interrupts.
      uart.interruptEnable = value;
      return;
    case uart::kModemControl:
      writeModemControl(uart, line, value);
      return;
    default:
      return;
  }
}

// Fetches the next byte into the receiver buffer register when one has come. After an
// empty read the line is not asked again until the hold-off has passed, unless bytes
// are already buffered in user space.
bool EmulatedUarts::receiverReady(Uart& uart, SerialLine& line) {
  if (uart.received) return true;
  if (line.hasBufferedInput()) {
    uart.received = line.readByte();
    return uart.received.has_value();
  }
  if (uart.quietStatusReads > 0) {
    --uart.quietStatusReads;
    return false;
  }
  auto now = now_();
  if (now < uart.receiverQuietUntil) return false;
  uart.received = line.readByte();
  if (!uart.received) uart.receiverQuietUntil = now + kHoldOff;
  return uart.received.has_value();
}

// As on the chip, the holding register stays empty until the program writes to it, so
// an answer of "empty" holds until the next byte; "full" is asked again after the
// hold-off.
bool EmulatedUarts::transmitterEmpty(Uart& uart, SerialLine& line) {
  if (uart.transmitterKnownEmpty) return true;
  auto now = now_();
  if (now < uart.transmitterBusyUntil) return false;
  uart.transmitterKnownEmpty = line.canWrite();
  if (!uart.transmitterKnownEmpty) uart.transmitterBusyUntil = now + kHoldOff;
  return uart.transmitterKnownEmpty;
}

std::uint8_t EmulatedUarts::lineStatus(Uart& uart, SerialLine* line) {
  // A port whose line could not be opened takes bytes and drops them.
  if (line == nullptr) return uart::kLsrTransmitterEmpty;
  std::uint8_t status = 0;
  if (receiverReady(uart, *line)) status |= uart::kLsrDataReady;
  if (transmitterEmpty(uart, *line)) status |= uart::kLsrTransmitterEmpty;
  return status;
}

std::uint8_t EmulatedUarts::modemStatus(Uart& uart, SerialLine* line) {
  if (line == nullptr) return 0;
  std::uint8_t status = 0;
  if (line->carrierPresent()) {
    status |= uart::kMsrCarrierDetect;
  } else {
    // A byte left over from a caller who has gone is nobody's key.
    uart.received.reset();
  }
  if (line->clearToSend()) status |= uart::kMsrCts;
  return status;
}

// The register reads back what was written; only a change of DTR reaches the line,
// so that the carrier check's repeated "DTR off" does not hang up again and again.
void EmulatedUarts::writeModemControl(Uart& uart, SerialLine* line, std::uint8_t value) {
  bool wasRaised = (uart.modemControl & uart::kMcrDtr) != 0;
  bool raise = (value & uart::kMcrDtr) != 0;
  uart.modemControl = value;
  if (line == nullptr || raise == wasRaised) return;
  if (!raise) uart.received.reset();
  line->setDtr(raise);
}

int EmulatedUarts::inputDescriptor() const {
  for (const Uart& uart : uarts_) {
    uart.receiverQuietUntil = {};
    uart.quietStatusReads = 0;
  }
  quietBurst_.reads = 0;
  return firstOpened_ == nullptr ? -1 : firstOpened_->line->inputDescriptor();
}

bool EmulatedUarts::hasBufferedInput() const {
  for (const Uart& uart : uarts_) {
    if (uart.received || (uart.line && uart.line->hasBufferedInput())) return true;
  }
  return false;
}

void EmulatedUarts::noteNoInputAfterWait() const {
  // The key poll that follows reads the status up to kLineStatusReadsPerPoll times:
  // none of them needs the line or the clock, unless the line holds an ESC or a
  // sequence begun, which only a read ends once its quiet time is over.
  for (const Uart& uart : uarts_) {
    const bool lineMustLook = uart.line && uart.line->awaitingMoreInput();
    uart.quietStatusReads = lineMustLook ? 0 : uart::kLineStatusReadsPerPoll;
  }
}

void EmulatedUarts::transmit(SerialLine& line, std::uint8_t byte) {
  if (!utf8Line_) {
    line.writeByte(byte);
    return;
  }
  std::string translated;
  utf8Translator_.translateByte(byte, translated);
  for (char c : translated) line.writeByte(static_cast<std::uint8_t>(c));
}

void EmulatedUarts::flushPendingOutput() {
  for (Uart& uart : uarts_) {
    if (uart.line) uart.line->flushPendingOutput();
  }
}

bool EmulatedUarts::hasPendingOutput() const {
  for (const Uart& uart : uarts_) {
    if (uart.line && uart.line->hasPendingOutput()) return true;
  }
  return false;
}

void EmulatedUarts::drainOutput(std::chrono::milliseconds bound) {
  for (Uart& uart : uarts_) {
    if (uart.line) uart.line->drainOutput(bound);
  }
}

void EmulatedUarts::setUtf8Line(bool utf8) {
  utf8Line_ = utf8;
  for (Uart& uart : uarts_) {
    if (uart.line) uart.line->setUtf8Input(utf8);
  }
}

bool EmulatedUarts::needsRegularLook() const {
  return firstOpened_ != nullptr && firstOpened_->line && firstOpened_->line->needsRegularLook();
}

int EmulatedUarts::outputDescriptor() const {
  for (const Uart& uart : uarts_) uart.transmitterBusyUntil = {};
  return firstOpened_ == nullptr ? -1 : firstOpened_->line->outputDescriptor();
}

}  // namespace gax::platform
