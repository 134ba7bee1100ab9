#include "doubles/child_process_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/files/record_file.h"

namespace gax::testing {

namespace {

constexpr int kChildFailed = 99;
constexpr std::size_t kAnyRecordLength = 28;

}  // namespace

int exitStatusInChild(const std::function<int()>& body, unsigned limitSeconds) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(limitSeconds);
    std::_Exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

StoppedLockHolder::StoppedLockHolder(const std::filesystem::path& path) {
  child_ = fork();
  if (child_ < 0) return;
  if (child_ == 0) {
    std::optional<platform::RecordFile> file =
        platform::RecordFile::open(path, kAnyRecordLength, platform::FileLock::Exclusive);
    if (!file) std::_Exit(kChildFailed);
    // Stopped for good, lock held: when the test's process group is left orphaned (a
    // sibling test process ending under ctest -j), the kernel sends a stopped member
    // SIGHUP and SIGCONT, which used to end this holder and free the lock early.
    signal(SIGHUP, SIG_IGN);
    for (;;) raise(SIGSTOP);
  }
  int status = 0;
  holding_ = waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
}

StoppedLockHolder::~StoppedLockHolder() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  int status = 0;
  waitpid(child_, &status, 0);
}

}  // namespace gax::testing
