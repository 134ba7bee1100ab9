#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_mode.h"

namespace gax::platform {
namespace {

constexpr int kFailureStatus = 1;
constexpr std::string_view kMessagePrefix = "gax: ";
constexpr int kStandardDescriptors[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
constexpr const char* kNullDevice = "/dev/null";

bool descriptorIsOpen(int descriptor) {
  return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

void fillClosedStandardDescriptors() {
  for (int standard : kStandardDescriptors) {
    if (descriptorIsOpen(standard)) continue;
    // The lowest free number: `standard` itself, as those below it are open by now.
    const int opened = open(kNullDevice, O_RDWR);
    if (opened >= 0 && opened != standard) {
      dup2(opened, standard);
      close(opened);
    }
  }
}

PosixProcess::PosixProcess(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) arguments_.emplace_back(argv[index]);
}

void PosixProcess::runBeforeExit() {
  // Taken out first, so that an end from inside it does not run it again.
  std::function<void()> beforeExit = std::move(beforeExit_);
  beforeExit_ = nullptr;
  if (beforeExit) beforeExit();
}

void PosixProcess::exit(int status) {
  runBeforeExit();
  restoreAllTerminals();
  std::exit(status);
}

bool PosixProcess::continuedAfterStop() {
  return continuedSinceAsked();
}

void PosixProcess::fail(std::string_view message) {
  runBeforeExit();
  // The terminal first, so that the message is shown on a terminal in its own mode.
  restoreAllTerminals();
  std::string line(kMessagePrefix);
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(kFailureStatus);
}

}  // namespace gax::platform
