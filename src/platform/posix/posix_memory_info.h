#pragma once

#include <cstdint>

#include "platform/memory_info.h"

namespace gax::platform {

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

 private:
  std::uintptr_t stackTop_ = 0;
  std::int64_t stackLimitBytes_ = 0;
};

}  // namespace gax::platform
