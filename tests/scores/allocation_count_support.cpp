#include "scores/allocation_count_support.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

namespace gax::testing {

std::size_t allocationsSoFar() {
  return allocations.load();
}

}  // namespace gax::testing

// Every plain allocation of the program is counted here; the array, sized and nothrow
// forms of the standard library come here too. Memory comes from malloc, as the
// library's own operator new takes it.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
