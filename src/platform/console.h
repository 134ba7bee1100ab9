#pragma once

#include <string_view>

#include "platform/device.h"

namespace gax::platform {

// The console device "CONS:": the local terminal, interpreting the program's screens
// as an ANSI.SYS console does. Bytes are written in order, with no line end added.
class Console : public Device {
 public:
  virtual void write(std::string_view bytes) = 0;
  // True once the terminal has gone (hung up, closed): for good.
  virtual bool terminalGone() const { return false; }
};

}  // namespace gax::platform
