#pragma once

#include <cstdint>
#include <optional>

#include "platform/device.h"
#include "platform/input_source.h"

namespace gax::platform {

// The caller's line under the emulated UART: a tty, a pty, a socket or a pipe.
// Every operation returns at once.
class SerialLine : public Device, public InputSource {
 public:
  // The next received byte, if one has arrived.
  virtual std::optional<std::uint8_t> readByte() = 0;
  // True when a byte written now would be taken without waiting.
  virtual bool canWrite() = 0;
  virtual void writeByte(std::uint8_t byte) = 0;
  // Carrier detect: the modem line where the driver has one, otherwise "the other
  // end has not hung up".
  virtual bool carrierPresent() = 0;
  virtual bool clearToSend() = 0;
  // Lowering DTR hangs up; on a line without modem lines it closes or shuts it down.
  virtual void setDtr(bool raised) = 0;
};

}  // namespace gax::platform
