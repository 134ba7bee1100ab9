#pragma once

namespace gax::platform::line {

// What a descriptor a board says it handed over open turns out to be.
enum class InheritedSocket {
  Tcp,        // a TCP connection, usable as the caller's line
  NotOpen,    // no open descriptor of that number
  NotSocket,  // open, but a file, pipe or terminal
  NotTcp,     // a socket of another kind (Unix-domain, datagram)
};

InheritedSocket checkInheritedSocket(int descriptor);

}  // namespace gax::platform::line
