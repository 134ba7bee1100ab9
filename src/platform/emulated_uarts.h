#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/output_flusher.h"
#include "platform/port_io.h"
#include "platform/posix_serial_line.h"
#include "platform/process.h"
#include "platform/screen_text_translator.h"
#include "platform/uart/registers.h"

namespace gax::platform {

// Opens the caller's line of COM`comPort` (1 to 4).
using LineOpener = std::function<OpenedLine(int comPort)>;
// The monotonic clock that times the hold-offs; tests give a settable one.
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// The four 8250 UARTs of a PC at their usual bases, each emulated over a caller's
// line that is opened on the first access to one of its registers. Ports outside the
// four register blocks read 0xFF, as an empty bus does, and ignore writes.
//
// The program polls the line status register up to 100 times in one key poll, and
// polls after every line it sends. So that this costs one read attempt of the line
// rather than a hundred system calls, an empty read (and a full transmitter) is answered from
// memory for a short hold-off, until a wait sleeps on the line again.
//
// Bytes written to a transmitter are gathered by its line; flushPendingOutput() (called
// before every wait) hands them to the kernel.
class EmulatedUarts final : public PortIo, public InputSource, public OutputFlusher {
 public:
  EmulatedUarts(
      LineOpener opener, Process& process,
      MonotonicNow now = [] { return std::chrono::steady_clock::now(); });
  ~EmulatedUarts() override;

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  // The first opened line's descriptors; -1 before any line is open. Asking for them
  // ends the hold-offs: a wait is about to sleep on the line, and what it wakes for
  // must be read at the next poll.
  int inputDescriptor() const override;
  bool hasBufferedInput() const override;
  int outputDescriptor() const override;
  void noteNoInputAfterWait() const override;
  bool needsRegularLook() const override;

  void flushPendingOutput() override;
  bool hasPendingOutput() const override;
  // At the program's end: every open line's last bytes, `bound` at most for each.
  void drainOutput(std::chrono::milliseconds bound);
  // For a caller whose terminal takes UTF-8: code page 437 bytes above 127 written to a
  // transmitter (outside escape sequences) go out as their UTF-8 characters.
  void setUtf8Line(bool utf8);

  static constexpr std::chrono::microseconds kHoldOff{500};

 private:
  struct Uart {
    bool openAttempted = false;
    std::unique_ptr<SerialLine> line;
    std::optional<std::uint8_t> received;  // the receiver buffer register
    std::uint8_t modemControl = uart::kMcrDtr;
    std::uint8_t interruptEnable = 0;
    bool transmitterKnownEmpty = false;
    // Until then an empty receiver or a full transmitter is not asked again.
    mutable std::chrono::steady_clock::time_point receiverQuietUntil{};
    // Status reads still to answer "no data" from memory, clock unread, after a wait
    // that saw nothing arrive.
    mutable int quietStatusReads = 0;
    mutable std::chrono::steady_clock::time_point transmitterBusyUntil{};
  };

  // The status reads of one key poll that need neither the line nor the clock: the
  // register's value is the same for all of them.
  struct QuietBurst {
    std::uint16_t port = 0;
    std::uint8_t status = 0;
    int reads = 0;
  };
  mutable QuietBurst quietBurst_;

  Uart* uartAt(std::uint16_t port, std::uint16_t& offset);
  SerialLine* lineOf(int index);
  std::uint8_t readRegister(Uart& uart, SerialLine* line, std::uint16_t offset);
  void writeRegister(Uart& uart, SerialLine* line, std::uint16_t offset, std::uint8_t value);
  bool receiverReady(Uart& uart, SerialLine& line);
  bool transmitterEmpty(Uart& uart, SerialLine& line);
  std::uint8_t lineStatus(Uart& uart, SerialLine* line);
  std::uint8_t modemStatus(Uart& uart, SerialLine* line);
  void writeModemControl(Uart& uart, SerialLine* line, std::uint8_t value);
  void transmit(SerialLine& line, std::uint8_t byte);

  LineOpener opener_;
  Process& process_;
  MonotonicNow now_;
  std::array<Uart, uart::kComBases.size()> uarts_;
  // The line the waits sleep on: the program works one port, the first it touches.
  const Uart* firstOpened_ = nullptr;
  bool utf8Line_ = false;
  ScreenTextTranslator utf8Translator_{{.utf8 = true, .homeAfterClear = false}};
};

}  // namespace gax::platform
