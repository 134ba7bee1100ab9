#include "platform/posix/posix_memory_info.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace gax::platform {

namespace {

constexpr std::int64_t kBytesPerKilobyte = 1024;
constexpr std::int64_t kUnlimitedStackBytes = 8 * 1024 * 1024;
constexpr const char* kProcessStatPath = "/proc/self/stat";
// "startstack", the address of the stack's top, is field 28 of the stat line; the
// fields are counted after the command name, which ends in the line's last ')' and
// which may itself hold blanks and parentheses.
constexpr int kStartStackField = 28;
constexpr int kFirstFieldAfterName = 3;

// An address inside the caller's frame, for measuring how deep the stack is now.
[[gnu::noinline]] std::uintptr_t currentStackAddress() {
  volatile char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker);
}

std::uintptr_t stackTopFromProc() {
  std::ifstream stat(kProcessStatPath);
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  for (int number = kFirstFieldAfterName; number <= kStartStackField; ++number) {
    if (!(fields >> field)) return 0;
  }
  std::uintptr_t top = 0;
  std::istringstream(field) >> top;
  return top;
}

std::int64_t stackLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kUnlimitedStackBytes;
  }
  constexpr auto kLargest = static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit.rlim_cur, kLargest));
}

}  // namespace

PosixMemoryInfo::PosixMemoryInfo()
    : stackTop_(stackTopFromProc()), stackLimitBytes_(stackLimitBytes()) {
  // Where /proc cannot be read, this frame is the best top there is: the figure then
  // leaves out the little stack that lies above it.
  if (stackTop_ == 0) stackTop_ = currentStackAddress();
}

MemoryFigures PosixMemoryInfo::read() {
  struct mallinfo2 heap = mallinfo2();
  std::uintptr_t here = currentStackAddress();
  // The stack grows down from its top. Measured from a thread other than the main
  // one, the distance means nothing: it is cut to the limit, and 0 stays free.
  std::int64_t used = here < stackTop_ ? static_cast<std::int64_t>(stackTop_ - here) : 0;
  std::int64_t freeStackBytes = std::max<std::int64_t>(stackLimitBytes_ - used, 0);
  return MemoryFigures{
      .freeDataBytes = static_cast<std::int64_t>(heap.fordblks),
      .freeStringBytes = static_cast<std::int64_t>(heap.keepcost),
      .freeStack = freeStackBytes / kBytesPerKilobyte,
  };
}

}  // namespace gax::platform
