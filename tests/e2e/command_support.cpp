/*
 * Runs other programs for the tests, either to completion with a time limit or in the background
 * for as long as an object lives, and finds a free TCP port on the loopback address. Both ways of
 * running share one spawn helper, which gives the child an empty standard input and sends its
 * output to files in the working directory. Waiting is done by polling, so that a child that hangs
 * is killed at a deadline instead of blocking the test.
 */
#include "e2e/command_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace gax::e2e {

namespace {

constexpr std::chrono::milliseconds kPollStep{20};

// A file that does not exist yields an empty string. The inner block closes the stream before the
// file is removed.
std::string readAndRemove(const std::filesystem::path& path) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  return text;
}

// Returns the child's pid, or -1 if it could not be started. The first argument must be a path to
// the program, since posix_spawn does not search PATH.
pid_t spawnIn(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
              const std::filesystem::path& out, const std::filesystem::path& error) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added: the output files are opened before the change
  // of directory, so relative paths to them still start from the parent's directory.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory, std::chrono::seconds limit) {
  CommandResult result;
  const std::filesystem::path out = directory / ".command.out";
  const std::filesystem::path error = directory / ".command.err";
  pid_t pid = spawnIn(arguments, directory, out, error);
  if (pid < 0) return result;
  const auto giveUpAt = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // With WNOHANG a child still running gives 0. Asking before looking at the clock lets a
    // command that has just finished count as finished even at the deadline.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // Marks the timeout, so that result.status keeps its initial value, as it also does when a
      // signal ended the command. The output written until then is still collected.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = readAndRemove(out);
  result.error = readAndRemove(error);
  return result;
}

BackgroundCommand::BackgroundCommand(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& directory) {
  pid_ =
      spawnIn(arguments, directory, directory / ".background.out", directory / ".background.err");
}

BackgroundCommand::~BackgroundCommand() {
  // After a failed spawn pid_ is -1, and kill would take that as every process it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds{5};
  // SIGTERM gives the child five seconds to end by itself; after that SIGKILL ends it. Either way
  // it is reaped here and leaves no zombie.
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

int freeLoopbackPort() {
  int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. If either call
  // fails the result stays -1.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(socketFd);
  return port;
}

}  // namespace gax::e2e
