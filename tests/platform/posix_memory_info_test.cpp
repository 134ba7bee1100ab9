#include "platform/posix/posix_memory_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace gax::platform {
namespace {

// Width of the stack field of the status line: "RAM:###k/###k/####".
constexpr std::int64_t kLargestStackField = 9999;
constexpr std::int64_t kBytesPerKilobyte = 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapIsTheSanitizers = true;
#else
constexpr bool kHeapIsTheSanitizers = false;
#endif

TEST(PosixMemoryInfo, FiguresArePositiveAndFitTheirFields) {
  posix::PosixMemoryInfo memory;
  MemoryFigures figures = memory.read();
  EXPECT_GE(figures.freeDataBytes, 0);
  EXPECT_GE(figures.freeStringBytes, 0);
  if (!kHeapIsTheSanitizers) {
    // Under AddressSanitizer the allocator's own heap goes unused and may show 0.
    EXPECT_GT(figures.freeDataBytes, 0);
    EXPECT_GT(figures.freeStringBytes, 0);
  }
  // The heap figures fit their fields in the door's own small heap (the end-to-end
  // status-line test checks that line's length); a test program's heap is no guide.
  EXPECT_GT(figures.freeStack, 0);
  EXPECT_LE(figures.freeStack, kLargestStackField);
}

constexpr std::size_t kDeepFrameBytes = 256 * 1024;

// Reads the figures from below a large frame, which the compiler must keep.
[[gnu::noinline]] MemoryFigures readFromDeepFrame(posix::PosixMemoryInfo& memory) {
  std::array<volatile char, kDeepFrameBytes> frame{};
  frame[frame.size() - 1] = 1;
  MemoryFigures figures = memory.read();
  frame[0] = frame[frame.size() - 1];
  return figures;
}

TEST(PosixMemoryInfo, FreeStackShrinksAsTheStackGrows) {
  posix::PosixMemoryInfo memory;
  std::int64_t shallow = memory.read().freeStack;
  std::int64_t deep = readFromDeepFrame(memory).freeStack;
  EXPECT_LE(deep, shallow - static_cast<std::int64_t>(kDeepFrameBytes / kBytesPerKilobyte))
      << "shallow " << shallow << " KiB, deep " << deep << " KiB";
  EXPECT_GE(deep, 0);
}

// Fields 3 to 27 of a stat line, each its own number, before "startstack".
std::string fieldsBeforeStackTop() {
  std::string fields;
  for (int field = 3; field < 28; ++field) fields += " " + std::to_string(field);
  return fields;
}

TEST(StackTopFromStatLine, FindsFieldTwentyEightPastTheCommandName) {
  const std::string before = fieldsBeforeStackTop();
  struct Case {
    std::string line;
    std::uintptr_t top;
  };
  const Case cases[] = {
      {"1234 (gax)" + before + " 140737488347136 29 30\n", 140737488347136u},
      // The name may hold blanks and parentheses: the fields begin after the last ')'.
      {"1234 (a) (b c)" + before + " 4096 29\n", 4096u},
      {"1234 (gax)" + before + " 4096\n", 4096u},
      {"1234 (gax)" + before + " 4096", 4096u},
      // Too short, not a number, or no name at all: no top.
      {"1234 (gax)" + before + "\n", 0u},
      {"1234 (gax)" + before + " 40x6 29\n", 0u},
      {"1234 gax" + before + " 4096 29\n", 0u},
      {"", 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(posix::stackTopFromStatLine(c.line), c.top) << c.line;
}

}  // namespace
}  // namespace gax::platform
