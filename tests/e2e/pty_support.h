#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gax::e2e {

// The settings of a terminal, copied out of its termios so that tests can compare
// them without the system headers.
struct TerminalMode {
  unsigned inputFlags = 0;
  unsigned outputFlags = 0;
  unsigned controlFlags = 0;
  unsigned localFlags = 0;
  std::vector<unsigned char> controlCharacters;
  unsigned inputSpeed = 0;
  unsigned outputSpeed = 0;

  bool echoes() const;
  bool canonical() const;
  std::string describe() const;
  friend bool operator==(const TerminalMode&, const TerminalMode&) = default;
};

// The master side of a pseudo-terminal of 80 x 25. The slave is left unopened, so that
// the master sees a hang-up once the last process that opened the slave has closed it.
class PtyMaster {
 public:
  PtyMaster();
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  bool isOpen() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  const std::string& slavePath() const { return slavePath_; }

  // Whatever has arrived, without waiting. Notes the hang-up when the slave side has
  // been closed by everyone.
  std::string readAvailable();
  bool slaveHungUp() const { return slaveHungUp_; }
  // Types the bytes; false when they could not all be written.
  bool write(std::string_view bytes);
  // The settings of the slave side, as the program on it left them.
  TerminalMode mode() const;
  // The caller hangs up: the slave side sees its carrier go.
  void close();
  // What a shell does to its terminal: line editing, echo and signal keys on.
  void setLineMode();

 private:
  int descriptor_ = -1;
  std::string slavePath_;
  bool slaveHungUp_ = false;
};

// How a child process ended.
struct ChildStatus {
  bool exited = false;  // by exit(); otherwise by a signal
  int exitCode = 0;
  int signal = 0;
  std::string describe() const;
};

// Descriptors a child gets as its standard input and output instead of its terminal
// (the read end and the write end of two pipes, say); -1 keeps the terminal.
struct StandardStreams {
  int input = -1;
  int output = -1;
};

// A program started on a pseudo-terminal as its controlling terminal, with the
// terminal as standard input, output and error. The child is killed with the test
// process, and killed and reaped when this object goes, so no test leaves one behind.
class ChildProcess {
 public:
  // The descriptor number at which the child finds `inheritedDescriptor`, when given.
  static constexpr int kInheritedNumber = 3;

  // `inheritedDescriptor`, when not -1, is handed to the child open as descriptor
  // kInheritedNumber, as a board hands its doors the caller's socket.
  // `closedStandard` names standard descriptors (0, 1, 2) the child starts without, as
  // a script that ran it with `<&-` or `>&-` leaves them.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& directory,
               const std::string& terminalPath, int inheritedDescriptor = -1,
               const std::vector<int>& closedStandard = {}, StandardStreams streams = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The status once the child has ended; nothing while it runs. Never waits.
  std::optional<ChildStatus> poll();
  // SIGTERM, as a board program or the system sends it to end a door.
  void terminate();
  void sendSignal(int signalNumber);
  // Stopped by a signal (job control), as /proc tells.
  bool stopped() const;

 private:
  int pid_ = -1;
  std::optional<ChildStatus> status_;
};

// Waits until one of the descriptors has input or has hung up, or the time is over.
void waitForInput(const std::vector<int>& descriptors, std::chrono::milliseconds timeout);

}  // namespace gax::e2e
