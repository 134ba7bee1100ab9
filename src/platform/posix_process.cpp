#include "platform/posix_process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/terminal_mode.h"

namespace gax::platform {
namespace {

constexpr int kFailureStatus = 1;
constexpr std::string_view kMessagePrefix = "gax: ";

}  // namespace

PosixProcess::PosixProcess(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) arguments_.emplace_back(argv[index]);
}

void PosixProcess::exit(int status) {
  restoreAllTerminals();
  std::exit(status);
}

bool PosixProcess::continuedAfterStop() {
  return continuedSinceAsked();
}

void PosixProcess::fail(std::string_view message) {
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
