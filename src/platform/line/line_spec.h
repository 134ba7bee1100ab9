#pragma once

#include <optional>
#include <string>

namespace gax::platform::line {

// Where the caller's line of one COM port is reached on this machine.
struct LineSpec {
  enum class Kind { Device, Stdio, Descriptor };
  Kind kind = Kind::Device;
  std::string path;     // Device: the file to open
  int descriptor = -1;  // Descriptor: an inherited descriptor, used both ways

  // For messages: the path, "standard input and output" or "descriptor N".
  std::string describe() const;
};

// The line of COM`comPort` (1 to 4). With `stdioOption` (-STDIO) every port is the
// program's standard input and output. Otherwise `environmentValue` (the value of
// GAX_COM<n>, or null when unset) decides: "stdio", "fd:N", or a device path; unset
// or empty gives /dev/ttyS<n-1>. An "fd:" value that is no descriptor number is
// taken as a path, so that opening it fails with a message that shows it.
// `boardSocket` (0 or more) is a socket the board handed over open: it is the line
// unless -STDIO says otherwise, whatever GAX_COM<n> says.
LineSpec lineSpecFor(int comPort, bool stdioOption, const char* environmentValue,
                     int boardSocket = -1);

// "GAX_COM1" for port 1, and so on.
std::string lineEnvironmentName(int comPort);

// Why the inherited descriptor that GAX_COM<n> names cannot be the caller's line, or
// nothing when it is open (or the variable names no descriptor). To be asked before the
// program opens any descriptor of its own: a number that is not open now would be
// handed out to the program's next open, which would then be taken for the line.
// "GAX_COM1=fd:7: descriptor 7 is not open".
std::optional<std::string> inheritedDescriptorProblem(int comPort, const char* environmentValue);

}  // namespace gax::platform::line
