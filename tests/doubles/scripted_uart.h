#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/caller_keys.h"
#include "platform/port_io.h"
#include "platform/process.h"
#include "platform/uart/com_port_bus.h"
#include "platform/uart/registers.h"

namespace gax::testing {

// What a test says a caller's line does, and what the program sent over it: one
// script for whichever COM port the program opens.
struct LineScript {
  std::deque<std::uint8_t> input;
  std::string sent;
  bool carrier = true;
  bool cts = true;
  bool dtr = true;
  bool stuck = false;
  // Checks of room to send still to answer "busy" before the line takes a byte.
  int busyChecks = 0;
  // What the program last asked of bracketed pastes.
  bool pastesAsText = false;
  // When set, the input is read as a real line reads it: all that is there in one read,
  // through the caller's keys (sequences, pastes, Enter), timed by `now`.
  std::unique_ptr<platform::line::CallerKeys> keys;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The program's COM ports as it has them on Linux: the real 8250 chips on their bus,
// each over a back end that plays the script. The test sets what the caller sends, the
// carrier and CTS; everything written to the transmitter is captured. Every register
// access is counted on its way to the bus.
class ScriptedUart : public platform::PortIo {
 public:
  explicit ScriptedUart(platform::Process& process);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  void setPastesAsText(bool asText) override { bus_.setPastesAsText(asText); }

  // What is pushed from now on is read through the caller's keys, as a line port reads.
  void readAsALine(std::function<std::chrono::steady_clock::time_point()> now) {
    script_.keys = std::make_unique<platform::line::CallerKeys>(false);
    script_.keys->setPastesAsText(script_.pastesAsText);
    script_.now = std::move(now);
  }
  bool pastesAsText() const { return script_.pastesAsText; }

  void pushInput(std::string_view bytes) {
    script_.input.insert(script_.input.end(), bytes.begin(), bytes.end());
  }
  void dropCarrier() { script_.carrier = false; }
  void raiseCarrier() { script_.carrier = true; }
  void setCts(bool present) { script_.cts = present; }
  // The transmitter stays busy for this many line-status reads before it is empty.
  void setTransmitterBusyReads(int reads) { script_.busyChecks = reads; }
  void setTransmitterStuck(bool stuck) { script_.stuck = stuck; }

  const std::string& sent() const { return script_.sent; }
  void clearSent() { script_.sent.clear(); }
  bool dtr() const { return script_.dtr; }
  // Bytes the caller sent that the program has not read yet, the one a chip holds too.
  std::size_t pendingInput() { return script_.input.size() + (bus_.hasBufferedInput() ? 1 : 0); }
  // Every register access, so that a test can see none was made.
  int accessCount() const { return accesses_; }
  int lineStatusReads() const { return lineStatusReads_; }
  const std::vector<std::uint8_t>& interruptEnableWrites() const { return ierWrites_; }
  std::uint16_t lastBase() const { return lastBase_; }

 private:
  // The offset of `port` in its register block; records which block was reached.
  std::uint16_t count(std::uint16_t port);

  LineScript script_;
  platform::uart::ComPortBus bus_;
  int accesses_ = 0;
  int lineStatusReads_ = 0;
  std::vector<std::uint8_t> ierWrites_;
  std::uint16_t lastBase_ = 0;
};

}  // namespace gax::testing
