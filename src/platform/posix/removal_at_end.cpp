#include "platform/posix/removal_at_end.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace gax::platform {
namespace {

// A node's presence entry, its temporary name and its link socket, with room to spare.
constexpr int kMaxRemovals = 6;
constexpr std::size_t kMaxPathLength = 256;

struct Removal {
  std::array<char, kMaxPathLength + 1> path{};
  int generation = 0;  // tells one registration of the slot from a later one
  volatile std::sig_atomic_t inUse = 0;
};

// Reached from the signal handlers, which are given nothing but the signal's number:
// a fixed table, each entry filled in before it is marked in use.
std::array<Removal, kMaxRemovals> removals;

}  // namespace

int registerRemovalAtEnd(const std::filesystem::path& path) noexcept {
  const std::string& text = path.native();
  if (text.empty() || text.size() > kMaxPathLength) return -1;
  for (int slot = 0; slot < kMaxRemovals; ++slot) {
    Removal& removal = removals[slot];
    if (removal.inUse != 0) continue;
    std::memcpy(removal.path.data(), text.c_str(), text.size() + 1);
    ++removal.generation;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removal.inUse = 1;
    return removal.generation * kMaxRemovals + slot;
  }
  return -1;
}

void clearRemovalAtEnd(int id) noexcept {
  if (id < 0) return;
  Removal& removal = removals[id % kMaxRemovals];
  if (removal.generation == id / kMaxRemovals) removal.inUse = 0;
}

void removeFilesAtEnd() noexcept {
  for (Removal& removal : removals) {
    if (removal.inUse != 0) unlink(removal.path.data());
  }
}

}  // namespace gax::platform
