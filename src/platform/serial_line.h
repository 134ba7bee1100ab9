#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/device.h"

namespace gax::platform {

// The caller's line under the emulated UART: a tty, a pty, a socket or a pipe.
// Every operation returns at once, except drainOutput(). Written bytes are gathered
// and handed to the kernel in bursts: by flushPendingOutput(), when a few KiB are
// gathered, before a DTR change and before the line closes. A lost carrier throws
// away what is gathered.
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
  // The next received byte, if one has arrived.
  virtual std::optional<std::uint8_t> readByte() = 0;
  // True when a byte written now would be taken without waiting: while there is room
  // in the gathered bytes.
  virtual bool canWrite() = 0;
  virtual void writeByte(std::uint8_t byte) = 0;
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
  // What the caller types is UTF-8, read as code page 437 keys.
  virtual void setUtf8Input(bool utf8) = 0;
  // Input has begun that is no key yet (an ESC, a sequence, a character) and becomes
  // one, or nothing, when more comes or after a quiet time; only a read can tell.
  virtual bool awaitingMoreInput() const = 0;
};

}  // namespace gax::platform
