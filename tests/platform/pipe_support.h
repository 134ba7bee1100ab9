#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace gax::testing {

// A pipe standing for a terminal: what a device writes is read back from it.
class Pipe {
 public:
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      readEnd = ends[0];
      writeEnd = ends[1];
    }
  }
  ~Pipe() {
    closeReadEnd();
    if (writeEnd >= 0) close(writeEnd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Everything written so far; the devices write before they return, so nothing
  // needs waiting for.
  std::string take() const {
    std::string bytes;
    char chunk[4096];
    pollfd watched{readEnd, POLLIN, 0};
    while (poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0) {
      ssize_t count = read(readEnd, chunk, sizeof chunk);
      if (count <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  void closeReadEnd() {
    if (readEnd >= 0) close(readEnd);
    readEnd = -1;
  }

  int readEnd = -1;
  int writeEnd = -1;
};

}  // namespace gax::testing
