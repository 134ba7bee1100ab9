#include "platform/posix/posix_memory_info.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>

namespace gax::platform::posix {

namespace {

constexpr std::int64_t kBytesPerKilobyte = 1024;
constexpr std::int64_t kUnlimitedStackBytes = 8 * 1024 * 1024;
constexpr const char* kProcessStatPath = "/proc/self/stat";
// "startstack", the address of the stack's top, is field 28 of the stat line; the
// fields are counted after the command name, which ends in the line's last ')' and
// which may itself hold blanks and parentheses.
constexpr int kStartStackField = 28;
constexpr int kFirstFieldAfterName = 3;
constexpr std::string_view kFieldSeparators = " \n";

// An address inside the caller's frame, for measuring how deep the stack is now.
[[gnu::noinline]] std::uintptr_t currentStackAddress() {
  volatile char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker);
}

// The stat line up to "startstack" is well under this: a command name of at most 64
// bytes and 28 numbers of at most 20 digits.
constexpr std::size_t kStatLineBytes = 1024;

std::uintptr_t stackTopFromProc() {
  // A plain read: no stream, so that the C++ library's locale is never set up for it.
  const int descriptor = ::open(kProcessStatPath, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  std::array<char, kStatLineBytes> line{};
  ssize_t got = 0;
  do {
    got = ::read(descriptor, line.data(), line.size());
  } while (got < 0 && errno == EINTR);
  ::close(descriptor);
  if (got <= 0) return 0;
  return stackTopFromStatLine(std::string_view(line.data(), static_cast<std::size_t>(got)));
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

std::uintptr_t stackTopFromStatLine(std::string_view line) {
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string_view::npos) return 0;
  std::string_view rest = line.substr(nameEnd + 1);
  std::string_view field;
  for (int number = kFirstFieldAfterName; number <= kStartStackField; ++number) {
    const std::size_t start = rest.find_first_not_of(kFieldSeparators);
    if (start == std::string_view::npos) return 0;
    rest.remove_prefix(start);
    const std::size_t length = std::min(rest.find_first_of(kFieldSeparators), rest.size());
    field = rest.substr(0, length);
    rest.remove_prefix(length);
  }
  std::uintptr_t top = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), top);
  if (error != std::errc() || end != field.data() + field.size()) return 0;
  return top;
}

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

void PosixMemoryInfo::releaseFreed() {
  // No padding kept at the top: what the program asks for later, it asks the system for.
  constexpr std::size_t kNoTopPadding = 0;
  ::malloc_trim(kNoTopPadding);
}

}  // namespace gax::platform::posix
