#pragma once

#include <cstdint>

#include "platform/device.h"

namespace gax::platform {

// The three free-memory figures of the sysop's status line.
struct MemoryFigures {
  std::int64_t freeDataBytes = 0;    // shown in kilobytes
  std::int64_t freeStringBytes = 0;  // shown in kilobytes
  std::int64_t freeStack = 0;        // shown as it is
};

class MemoryInfo : public Device {
 public:
  virtual MemoryFigures read() = 0;
  // Start-up is over: what it allocated and freed need not stay in the process.
  virtual void releaseFreed() {}
};

}  // namespace gax::platform
