#pragma once

#include <string_view>

#include "platform/device.h"

namespace gax::platform {

// The console device "CONS:": the local terminal, interpreting the program's screens
// as an ANSI.SYS console does. Bytes are written in order, with no line end added.
class Console : public Device {
 public:
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace gax::platform
