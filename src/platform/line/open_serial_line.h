#pragma once

#include <memory>
#include <string>

#include "platform/line/line_spec.h"
#include "platform/serial_line.h"

namespace gax::platform::line {

// What opening a line gives: the line, or nothing and why not.
struct OpenedLine {
  std::unique_ptr<SerialLine> line;
  // On failure, the whole message, naming what was opened and the system's error text:
  // "cannot open /dev/ttyS0: No such file or directory".
  std::string error;
  std::string description;  // what was opened: LineSpec::describe()
  std::string reason;       // the cause alone: "No such file or directory"
};

// Opens the caller's line that `where` names. A terminal is made raw for the session
// (8 bits, no echo, no editing, no translation; speed and parity as found) with the
// kernel's CTS flow control on exactly when `ctsFlow` is set, and restored when the
// line is destroyed. The line owns a device it opened and an inherited descriptor;
// standard input and output are never closed, only replaced by /dev/null on hang-up.
OpenedLine openSerialLine(const LineSpec& where, bool ctsFlow);

}  // namespace gax::platform::line
