// The real gax given the caller's TCP connection the way some boards hand it over: the
// socket open in the door at the descriptor that DOOR32.SYS line 2 names.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/gax_run_support.h"
#include "e2e/pty_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where the board's socket is in the door: a descriptor the door opens nothing at.
constexpr int kHandedOverDescriptor = 7;
// The longest wait of one poll, and also how long the caller's side must be silent before
// pumpUntil stops draining.
constexpr std::chrono::milliseconds kPollStep{50};

// Owns the three descriptors and closes those that were opened; -1 marks one that was not.
struct Connection {
  int listener = -1;
  int callerEnd = -1;
  int boardEnd = -1;
  ~Connection() {
    for (int descriptor : {listener, callerEnd, boardEnd}) {
      if (descriptor >= 0) close(descriptor);
    }
  }
};

// Makes both ends of a TCP connection in one thread. This works because the kernel completes the
// connect into the listen queue before accept4 is called. On failure, what was opened so far stays
// in `connection`, whose destructor closes it.
bool connectOnLoopback(Connection& connection) {
  // Close-on-exec on all three sockets keeps them out of the program, which gets only the copy
  // made for it.
  connection.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  // The port in `address` is 0, so the kernel picks a free one. getsockname writes it back for the
  // connect below.
  if (bind(connection.listener, any, length) != 0 || listen(connection.listener, 1) != 0 ||
      getsockname(connection.listener, any, &length) != 0) {
    return false;
  }
  connection.callerEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(connection.callerEnd, any, length) != 0) return false;
  connection.boardEnd = accept4(connection.listener, nullptr, nullptr, SOCK_CLOEXEC);
  return connection.boardEnd >= 0;
}

// Builds the null-terminated array posix_spawn takes. The pointers lead into the strings of
// `texts`, which must stay alive and unchanged until the spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// gax in `directory` on the sysop's pty, with the board's end of the connection at
// kHandedOverDescriptor.
class HandedOverRun {
 public:
  HandedOverRun(const fs::path& directory, const std::string& door32Text) {
    std::ofstream(directory / "door32.sys", std::ios::binary) << door32Text;
    // Leaves pid_ at -1, which started() reports as false.
    if (!connectOnLoopback(connection_) || !sysop_.isOpen()) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added: the slave is opened as 0 first,
    // then copied to 1 and 2.
    posix_spawn_file_actions_addopen(&actions, 0, sysop_.slavePath().c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    // The copy does not inherit close-on-exec, so it is still open once the program runs.
    posix_spawn_file_actions_adddup2(&actions, connection_.boardEnd, kHandedOverDescriptor);
    // The program is executed after this change of directory, so a relative GAX_BINARY would be
    // looked up from there.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> arguments{GAX_BINARY, "-door32", directory.string()};
    // A fixed environment keeps the GAX_ settings of whoever runs the tests out of the program.
    // Only the sanitizers' options are passed on.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        environment.push_back(name + ("=" + std::string(value)));
    }
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    // A failed spawn leaves the pid unspecified, so it is set back to -1.
    if (posix_spawn(&pid_, GAX_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HandedOverRun() {
    // Once a status was collected the pid may belong to another process, so it is signalled only
    // before that.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  const std::string& callerBytes() const { return callerBytes_; }
  const std::string& sysopBytes() const { return sysopBytes_; }
  void typeAsCaller(std::string_view keys) {
    ASSERT_EQ(write(connection_.callerEnd, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Reads both sides until `done` holds or the deadline passes, then what is left.
  bool pumpUntil(const std::function<bool()>& done) {
    const Clock::time_point deadline = Clock::now() + kDeadline;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      readBothSides(kPollStep);
      exitStatus();
    }
    // Goes on until one poll step brings nothing from the caller's side; sysop output alone does
    // not prolong it.
    while (readBothSides(kPollStep)) {
    }
    return true;
  }

  // The exit status once the program has ended by exit().
  std::optional<int> exitStatus() {
    // A child can be collected only once, so the result is kept for later calls. WNOHANG makes
    // waitpid return 0 while the program runs. An end by signal is stored as -1, which matches
    // neither 0 nor 1 in the tests.
    if (!status_ && pid_ > 0) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return status_;
  }

 private:
  // True when something arrived from the caller's side.
  bool readBothSides(std::chrono::milliseconds wait) {
    pollfd sides[] = {{connection_.callerEnd, POLLIN, 0}, {sysop_.descriptor(), POLLIN, 0}};
    poll(sides, 2, static_cast<int>(wait.count()));
    // Read on each pass, whatever poll said, so that a full pty does not block the program.
    sysopBytes_ += sysop_.readAvailable();
    if ((sides[0].revents & POLLIN) == 0) return false;
    char buffer[4096];
    ssize_t count = read(connection_.callerEnd, buffer, sizeof buffer);
    // End of stream and errors count as nothing arrived, which lets the draining loop of pumpUntil
    // end.
    if (count <= 0) return false;
    callerBytes_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  Connection connection_;
  PtyMaster sysop_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string callerBytes_;
  std::string sysopBytes_;
};

class BoardSocket : public ::testing::Test {
 protected:
  BoardSocket() {
    std::string pattern = (fs::temp_directory_path() / "gax-socket-XXXXXX").string();
    directory = mkdtemp(pattern.data());
  }
  ~BoardSocket() override {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  fs::path directory;
};

std::string door32WithHandle(int handle) {
  return "2\r\n" + std::to_string(handle) +
         "\r\n38400\r\nNightfall BBS\r\n17\r\nMary Shelley\r\nFrankie\r\n50\r\n42\r\n1\r\n3\r\n";
}

TEST_F(BoardSocket, CallerPlaysOnTheSocketDoor32SysNames) {
  HandedOverRun run(directory, door32WithHandle(kHandedOverDescriptor));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.pumpUntil([&] {
    return run.callerBytes().find("Select [") != std::string::npos;
  })) << "caller: "
      << run.callerBytes() << "\nsysop: " << run.sysopBytes();
  EXPECT_NE(run.callerBytes().find("GAX! ver 1.31"), std::string::npos);
  run.typeAsCaller("q");
  constexpr std::string_view kFarewell = "Returning to Nightfall BBS...";
  // Waits for the exit as well as the text, since the farewell can arrive while the program is
  // still running.
  ASSERT_TRUE(run.pumpUntil([&] {
    return run.callerBytes().find(kFarewell) != std::string::npos && run.exitStatus().has_value();
  })) << "caller: "
      << run.callerBytes();
  EXPECT_EQ(run.exitStatus(), 0) << run.sysopBytes();
  EXPECT_NE(run.sysopBytes().find("DOOR32.SYS Mode Confirmed."), std::string::npos);
}

TEST_F(BoardSocket, HandleThatIsNotOpenStopsWithTheFileAndLine) {
  // The socket is still put at 7, but the file names 8, the number the message has to repeat.
  HandedOverRun run(directory, door32WithHandle(kHandedOverDescriptor + 1));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.pumpUntil([&] { return run.exitStatus().has_value(); }));
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_NE(run.sysopBytes().find("door32.sys line 2: descriptor 8 is not open"), std::string::npos)
      << run.sysopBytes();
  // The error is for the sysop; the caller's connection must carry no byte of it.
  EXPECT_EQ(run.callerBytes(), "");
}

}  // namespace
}  // namespace gax::e2e
