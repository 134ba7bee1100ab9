#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_line.h"

namespace gax::testing {

// A caller's line under the emulated UART: the test scripts what arrives, the carrier,
// CTS and whether the line takes a byte; everything written and every DTR change is
// recorded, and so is every call that would cost a system call on a real line. Written
// bytes are gathered as on a real line: each flush that finds some makes one burst.
class FakeSerialLine : public platform::SerialLine {
 public:
  // As on a real line, a read that costs a system call takes everything that has
  // come: the bytes after the first are held in user space until taken.
  std::optional<std::uint8_t> readByte() override {
    if (heldAfterRead_ > 0) {
      --heldAfterRead_;
    } else {
      ++readCalls;
      if (input_.empty()) return std::nullopt;
      heldAfterRead_ = input_.size() - 1;
    }
    std::uint8_t byte = input_.front();
    input_.pop_front();
    return byte;
  }
  bool canWrite() override {
    ++canWriteCalls;
    return writable;
  }
  void writeByte(std::uint8_t byte) override {
    written.push_back(static_cast<char>(byte));
    gathered.push_back(static_cast<char>(byte));
  }
  void flushPendingOutput() override {
    if (gathered.empty()) return;
    // A write that finds the caller gone: what was gathered is lost with the line.
    if (hangsUpWhenWritten) {
      hungUp_ = true;
    } else {
      bursts.push_back(gathered);
    }
    gathered.clear();
  }
  bool hasPendingOutput() const override { return !gathered.empty(); }
  void drainOutput(std::chrono::milliseconds bound) override {
    flushPendingOutput();
    drainBounds.push_back(bound);
  }
  bool carrierPresent() override {
    ++carrierCalls;
    return carrier && !hungUp_;
  }
  bool carrierSeenByWaits() const override { return seenByWaits; }
  bool clearToSend() override {
    ++clearToSendCalls;
    return cts;
  }
  void setDtr(bool raised) override { dtrChanges.push_back(raised); }

  // A line that has hung up has no descriptor left to watch, as a real one.
  int inputDescriptor() const override { return hungUp_ ? -1 : descriptor; }
  // Bytes held in user space: reading them costs no system call.
  bool hasBufferedInput() const override {
    return heldAfterRead_ > 0 || (buffered && !input_.empty());
  }
  int outputDescriptor() const override { return hungUp_ ? -1 : descriptor; }
  bool hungUp() const override { return hungUp_; }

  void pushInput(std::string_view bytes) {
    for (char c : bytes) input_.push_back(static_cast<std::uint8_t>(c));
  }
  std::size_t pendingInput() const { return input_.size(); }

  bool carrier = true;
  bool cts = true;
  bool writable = true;
  // Whether pushed bytes count as already buffered in user space.
  bool buffered = false;
  int descriptor = -1;
  std::string written;   // every byte written, in order
  std::string gathered;  // written since the last flush
  std::vector<std::string> bursts;
  std::vector<std::chrono::milliseconds> drainBounds;
  std::vector<bool> dtrChanges;
  int readCalls = 0;
  int canWriteCalls = 0;
  int carrierCalls = 0;
  int clearToSendCalls = 0;
  // A line without modem lines, whose hang-up every wait on it sees.
  bool seenByWaits = false;
  // The caller has gone: the next write of gathered bytes finds the line hung up.
  bool hangsUpWhenWritten = false;

 private:
  bool hungUp_ = false;
  std::deque<std::uint8_t> input_;
  std::size_t heldAfterRead_ = 0;  // bytes of input_ that the last read took
};

}  // namespace gax::testing
