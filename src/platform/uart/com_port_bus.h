#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/port_io.h"
#include "platform/process.h"
#include "platform/uart/back_end.h"
#include "platform/uart/chip_8250.h"
#include "platform/uart/registers.h"
#include "platform/wait/wait_party.h"

namespace gax::platform::uart {

// A back end that a wait can sleep on and that holds output to hand over at the end.
class LineBackEnd : public BackEnd, public wait::WaitParty {
 public:
  // Before the program ends: what is gathered goes out, `bound` at most.
  virtual void drainOutput(std::chrono::milliseconds bound) = 0;
  // Bytes are gathered that the kernel has not taken yet.
  virtual bool hasPendingOutput() const = 0;
  // Hands over what is gathered, as far as the kernel takes it now.
  virtual void flushPendingOutput() = 0;
  // Received bytes are held in user space: taking one costs no system call.
  virtual bool hasBufferedInput() const = 0;
  // For a caller whose terminal takes UTF-8: code page 437 text sent goes out as its
  // UTF-8 characters, and the characters typed come in as their code page 437 bytes.
  virtual void setUtf8(bool utf8) = 0;
  // Bracketed pastes give the keys they hold, or none.
  virtual void setPastesAsText(bool /*asText*/) {}
};

// What opening the back end of a COM port gives: the back end, or the message why not.
struct OpenedBackEnd {
  std::unique_ptr<LineBackEnd> backEnd;
  std::string failure;
};
using BackEndOpener = std::function<OpenedBackEnd(int comPort)>;

// The I/O ports of a PC's four COM bases, each an 8250 with the back end that carries
// its bytes. A port outside the four register blocks reads 0xFF, as an empty bus does,
// and ignores writes. A base's back end is opened on the first access to one of its
// registers, or before that by open(); a back end that cannot be opened is reported to
// the process once, and its port then takes bytes and drops them.
//
// As a party of the waits the bus stands for the line the program works: the first
// back end opened.
class ComPortBus final : public PortIo, public wait::WaitParty {
 public:
  ComPortBus(BackEndOpener opener, Process& process);
  ~ComPortBus() override;

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  // The start-up step at which the program knows how its caller is reached: the ports
  // not opened yet open through `opener`, at their first use.
  void attachOpener(BackEndOpener opener) { opener_ = std::move(opener); }
  // The caller's terminal takes UTF-8: reaches the back ends open now and those opened
  // later.
  void setUtf8Line(bool utf8);
  // Reaches the back ends open now and those opened later.
  void setPastesAsText(bool asText) override;

  wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override;
  void told(wait::Outcome outcome) override;

  // A received byte is held by a chip or buffered by its back end: a wait must not sleep.
  bool hasBufferedInput();
  void flushPendingOutput();
  bool hasPendingOutput() const;
  // At the program's end: every open back end's last bytes, `bound` at most for each.
  void drainOutput(std::chrono::milliseconds bound);

 private:
  struct Port {
    Chip8250 chip;
    bool openAttempted = false;
    std::unique_ptr<LineBackEnd> backEnd;
  };

  Port* portAt(std::uint16_t address, std::uint16_t& offset);
  LineBackEnd* backEndOf(Port& port);
  std::uint8_t readRegister(Port& port, std::uint16_t offset);
  void writeRegister(Port& port, std::uint16_t offset, std::uint8_t value);
  void fetchReceived(Port& port, BackEnd& backEnd);

  BackEndOpener opener_;
  Process& process_;
  std::array<Port, kComBases.size()> ports_;
  // The last block reached, so that a run of accesses to one port skips the search.
  Port* lastPort_ = nullptr;
  std::uint16_t lastBase_ = 0;
  // The first port whose back end opened: the line that the waits sleep on.
  Port* firstOpenedPort_ = nullptr;
  bool utf8Line_ = false;
  bool pastesAsText_ = false;
};

}  // namespace gax::platform::uart
