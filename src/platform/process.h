#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace gax::platform {

class Process : public Device {
 public:
  // The arguments after the program's name.
  virtual const std::vector<std::string>& arguments() const = 0;
  // Restores both terminals and ends the program. The test double unwinds to the
  // test instead.
  [[noreturn]] virtual void exit(int status) = 0;
  // A fatal error: the terminals restored, the message on the local screen (standard
  // error), and an exit status other than 0.
  [[noreturn]] virtual void fail(std::string_view message) = 0;
  // True once after the program was stopped (Ctrl-Z) and continued: the terminals
  // were let go meanwhile.
  virtual bool continuedAfterStop() { return false; }
};

}  // namespace gax::platform
