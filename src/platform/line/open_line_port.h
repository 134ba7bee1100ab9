#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/line/line_port.h"
#include "platform/line/open_serial_line.h"
#include "platform/uart/com_port_bus.h"

namespace gax::platform::line {

// "cannot open COM2 (/dev/ttyS1): No such file or directory".
std::string openFailureMessage(int comPort, const OpenedLine& opened);

// The back end of COM`comPort`: the line port over what `openLine` opened, or why not.
uart::OpenedBackEnd openLinePort(
    int comPort, OpenedLine opened,
    MonotonicNow now = [] { return std::chrono::steady_clock::now(); });

}  // namespace gax::platform::line
