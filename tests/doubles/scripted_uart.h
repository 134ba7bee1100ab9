#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_io.h"
#include "platform/uart/registers.h"

namespace gax::testing {

// A scripted 8250 at any base: what the caller sends, the carrier and CTS are set by
// the test, everything written to the transmitter is captured.
class ScriptedUart : public platform::PortIo {
 public:
  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  void pushInput(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  void dropCarrier() { carrier_ = false; }
  void raiseCarrier() { carrier_ = true; }
  void setCts(bool present) { cts_ = present; }
  // The transmitter stays busy for this many line-status reads before it is empty.
  void setTransmitterBusyReads(int reads) { busyReads_ = reads; }
  void setTransmitterStuck(bool stuck) { stuck_ = stuck; }

  const std::string& sent() const { return sent_; }
  void clearSent() { sent_.clear(); }
  bool dtr() const { return (modemControl_ & platform::uart::kMcrDtr) != 0; }
  std::size_t pendingInput() const { return input_.size(); }
  // Every register access, so that a test can see none was made.
  int accessCount() const { return accesses_; }
  int lineStatusReads() const { return lineStatusReads_; }
  const std::vector<std::uint8_t>& interruptEnableWrites() const { return ierWrites_; }
  std::uint16_t lastBase() const { return lastBase_; }

 private:
  std::deque<char> input_;
  std::string sent_;
  bool carrier_ = true;
  bool cts_ = true;
  bool stuck_ = false;
  int busyReads_ = 0;
  std::uint8_t modemControl_ = platform::uart::kMcrDtr;
  int accesses_ = 0;
  int lineStatusReads_ = 0;
  std::vector<std::uint8_t> ierWrites_;
  std::uint16_t lastBase_ = 0;
};

}  // namespace gax::testing
