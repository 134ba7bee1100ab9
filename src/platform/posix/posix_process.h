#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace gax::platform {

// The running program: its arguments and its ends. Every end first puts the
// terminals back as they were found.
class PosixProcess : public Process {
 public:
  PosixProcess(int argc, char** argv);

  const std::vector<std::string>& arguments() const override { return arguments_; }
  [[noreturn]] void exit(int status) override;
  // "gax: " and the message on standard error, and the exit status 1.
  [[noreturn]] void fail(std::string_view message) override;
  // Run first on every end (once): the devices hand over what they hold, since the
  // end does not run their destructors.
  void setBeforeExit(std::function<void()> beforeExit) { beforeExit_ = std::move(beforeExit); }
  bool continuedAfterStop() override;

 private:
  void runBeforeExit();

  std::vector<std::string> arguments_;
  std::function<void()> beforeExit_;
};

// Opens /dev/null on each of standard input, output and error that the program was
// started without (a board or a script that closed them). Otherwise the first
// descriptors the program opens itself would take their numbers: its wait descriptor
// read as the keyboard, the caller's line written to as the local screen.
void fillClosedStandardDescriptors();

}  // namespace gax::platform
