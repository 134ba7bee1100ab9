#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace gax::testing {

// A pseudo-terminal standing for the sysop's terminal or a caller's line: the test
// types on the master side, the device under test uses the slave side. With
// Slave::PathOnly the slave is left for the device to open by its path, so that the
// test holds no descriptor of it (the device's close is then the slave's last one).
class Pty {
 public:
  enum class Slave { Open, PathOnly };

  explicit Pty(Slave slave = Slave::Open) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slavePath = ptsname(master);
    if (slave == Slave::Open) this->slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    closeMaster();
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // What the other side types.
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The terminal window is closed: the slave side reads end of file and fails writes.
  void closeMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  // The slave side's settings now.
  termios settings() const {
    termios now{};
    tcgetattr(slave, &now);
    return now;
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

}  // namespace gax::testing
