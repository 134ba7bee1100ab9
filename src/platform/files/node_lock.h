#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gax::platform {

struct NodeClaim;

// A node's claim on its line for the whole run: an open-file-description lock on a
// small file that names the holder's process id. The lock is what counts, not the
// file: it goes with the process however the process ends, so a file that a process
// which has died left behind blocks nobody. The file is never removed: another
// process may have it open to take the lock next.
class NodeLock {
 public:
  NodeLock(NodeLock&& other) noexcept;
  NodeLock& operator=(NodeLock&& other) noexcept;
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;
  ~NodeLock();

  // Takes the lock on `path` (created when missing) without waiting, and writes this
  // process's id into the file.
  static NodeClaim claim(const std::filesystem::path& path);

 private:
  explicit NodeLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// What claiming a node gives.
struct NodeClaim {
  std::optional<NodeLock> lock;   // held: the node is this process's
  bool heldElsewhere = false;     // another process holds the lock
  std::optional<long> holderPid;  // the process the file names, when it names one
  std::string error;              // the file cannot be opened, locked or written
};

}  // namespace gax::platform
