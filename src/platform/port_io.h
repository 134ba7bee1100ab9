#pragma once

#include <cstdint>

#include "platform/device.h"

namespace gax::platform {

// I/O port access as the program's serial code sees it: one byte in, one byte out.
// On Linux the UART behind the ports is emulated over a file descriptor.
class PortIo : public Device {
 public:
  // Gives the register's present value.
  virtual std::uint8_t readPort(std::uint16_t port) = 0;
  // Takes effect at once.
  virtual void writePort(std::uint16_t port, std::uint8_t value) = 0;
  // What a caller's terminal brackets as pasted text reaches the receivers as the keys it
  // holds (true), or not at all (false, from the start). A paste still open when this
  // turns false is dropped to its end.
  virtual void setPastesAsText(bool /*asText*/) {}
};

}  // namespace gax::platform
