#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace gax::e2e {

// What a finished command gave: its exit status (-1 when it was killed or timed out)
// and what it wrote.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string error;
};

// Runs `arguments` (the program's path first) in `directory` and waits for it, at most
// `limit`, after which it is killed.
CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         std::chrono::seconds limit = std::chrono::seconds{30});

// A program left running in the background until the object goes, which ends it.
class BackgroundCommand {
 public:
  BackgroundCommand(const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory);
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on at this moment.
int freeLoopbackPort();

}  // namespace gax::e2e
