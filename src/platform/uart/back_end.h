#pragma once

#include <cstdint>

#include "platform/device.h"

namespace gax::platform::uart {

// What carries an emulated chip's bytes: the caller's line on Linux, a script in tests.
// Every call returns at once; none of them is a register of the chip.
class BackEnd : public Device {
 public:
  // A received byte can be taken now.
  virtual bool byteReady() = 0;
  // The next received byte; call only after byteReady() said yes.
  virtual std::uint8_t takeByte() = 0;
  // A byte sent now would be taken without waiting.
  virtual bool roomToSend() = 0;
  virtual void send(std::uint8_t byte) = 0;

  struct ModemLines {
    bool carrier = false;
    bool clearToSend = false;
  };
  virtual ModemLines modemLines() = 0;
  virtual void setDtr(bool raised) = 0;
};

}  // namespace gax::platform::uart
