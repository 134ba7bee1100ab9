#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace gax::testing {

// Runs `body` in a child process that an alarm kills after `limitSeconds`, so that a
// call that would hang for ever fails the test instead of holding it. The child's
// exit status (the value `body` returned), or -1 when it was killed or did not exit.
int exitStatusInChild(const std::function<int()>& body, unsigned limitSeconds = 10);

// Another node of the board that holds an exclusive lock on `path` and is then
// stopped (SIGSTOP, as a debugger or Ctrl-Z leaves it): the lock stays taken until
// the object goes, which kills the node.
class StoppedLockHolder {
 public:
  explicit StoppedLockHolder(const std::filesystem::path& path);
  ~StoppedLockHolder();
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

  // The node holds the lock and is stopped.
  bool holding() const { return holding_; }

 private:
  pid_t child_ = -1;
  bool holding_ = false;
};

}  // namespace gax::testing
