#pragma once

#include <cstdint>
#include <string_view>

#include "platform/memory_info.h"

namespace gax::platform::posix {

// The sysop's status line shows three figures of the program's own memory:
//  - freeDataBytes: bytes free inside the heap, in chunks the allocator already holds
//    (mallinfo2().fordblks): what new data can take without asking the system;
//  - freeStringBytes: bytes free at the top of the heap, which the allocator could
//    hand back to the system (mallinfo2().keepcost);
//  - freeStack: kilobytes of stack left, the stack limit (RLIMIT_STACK, or 8 MiB when
//    it is unlimited) less the part of the main thread's stack in use now.
// The first two count the main heap only, the one a single-threaded program uses.
class PosixMemoryInfo : public MemoryInfo {
 public:
  // Reads the stack's top and limit once; a reading opens no file.
  PosixMemoryInfo();
  MemoryFigures read() override;
  // Hands the heap's free pages back to the system (malloc_trim): a node that waits
  // at the menu then keeps only the pages its live data lies in.
  void releaseFreed() override;

 private:
  std::uintptr_t stackTop_ = 0;
  std::int64_t stackLimitBytes_ = 0;
};

// The "startstack" field of a /proc/PID/stat line (the address of the stack's top); 0
// when the line holds no such number.
std::uintptr_t stackTopFromStatLine(std::string_view line);

}  // namespace gax::platform::posix
