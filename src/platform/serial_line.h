#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/device.h"

namespace gax::platform {

// The caller's line under the emulated UART: a tty, a pty, a socket or a pipe. It
// carries bytes unchanged both ways; the line port above it turns them into the
// caller's keys and does the telnet layer of a TCP connection. Every operation returns
// at once, except drainOutput(). Written bytes are gathered and handed to the kernel in
// bursts: by flushPendingOutput(), when a few KiB are gathered, before a DTR change and
// before the line closes. A lost carrier throws away what is gathered.
class SerialLine : public Device {
 public:
  // The descriptor to watch for input, or -1 when there is none (closed, hung up).
  virtual int inputDescriptor() const = 0;
  // Received bytes are held in user space: reading one costs no system call.
  virtual bool hasBufferedInput() const = 0;
  // The descriptor a write goes to, for waits on output; -1 when there is none.
  virtual int outputDescriptor() const = 0;
  // A carrier drop shows in the modem lines only, which a sleep on the descriptor does
  // not see: the line must be looked at regularly while the program waits.
  virtual bool needsRegularLook() const { return false; }
  // The carrier is only "the other end has not hung up" (a pty, a socket, a pipe),
  // which every wait on the line's descriptors watches: between two waits the answer
  // of the last one holds, and a hang-up meanwhile ends the next wait at once.
  virtual bool carrierSeenByWaits() const { return false; }
  // A TCP connection that carries raw telnet both ways (commands among the caller's
  // bytes, 0xFF escaped on the way out).
  virtual bool telnet() const { return false; }
  // The line has gone for good: nothing more comes, nothing read is anybody's key.
  virtual bool hungUp() const { return false; }
  // The next received byte, if one has arrived. A read of the descriptor brings what
  // has come in one go; what it brought is then buffered (hasBufferedInput()).
  virtual std::optional<std::uint8_t> readByte() = 0;
  // True when a byte written now would be taken without waiting: while there is room
  // in the gathered bytes.
  virtual bool canWrite() = 0;
  virtual void writeByte(std::uint8_t byte) = 0;
  // Bytes that belong together on the wire (a telnet escape): gathered whole or, past
  // the line's limit, lost whole.
  virtual void writeBytes(std::string_view bytes) {
    for (char byte : bytes) writeByte(static_cast<std::uint8_t>(byte));
  }
  // Hands the gathered bytes to the kernel, as many as it takes now.
  virtual void flushPendingOutput() = 0;
  // Bytes are gathered that the kernel has not taken yet.
  virtual bool hasPendingOutput() const = 0;
  // Before the program ends: hands over what is gathered and waits, `bound` at most,
  // until it has left (the kernel's output queue is empty), so that a board that stops
  // relaying at the door's exit still passes on the last words.
  virtual void drainOutput(std::chrono::milliseconds bound) = 0;
  // Carrier detect: the modem line where the driver has one, otherwise "the other
  // end has not hung up".
  virtual bool carrierPresent() = 0;
  virtual bool clearToSend() = 0;
  // Lowering DTR hangs up; on a line without modem lines it closes or shuts it down.
  virtual void setDtr(bool raised) = 0;
};

}  // namespace gax::platform
