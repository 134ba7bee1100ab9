/*
 * Gives a test pseudo-terminals and starts a program with one of them as its controlling terminal.
 * PtyMaster opens the master end and learns the slave's path; ChildProcess takes that path, forks,
 * and becomeProgram() sets up the descriptors and signals before the exec. From then on the test
 * talks through the non-blocking master and asks poll() for the end. Once status_ holds a result,
 * the process id is no longer signalled or waited for.
 */
#include "e2e/pty_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/vt_screen_support.h"

namespace gax::e2e {
namespace {

constexpr std::size_t kReadChunk = 4096;
// The status a shell gives for a command it cannot find.
constexpr int kExecFailedStatus = 127;
// Ignored signals stay ignored across an exec, so these are put back to their defaults for the
// program.
constexpr std::array kSignalsToReset{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD};

TerminalMode copyMode(const termios& settings) {
  TerminalMode mode;
  mode.inputFlags = settings.c_iflag;
  mode.outputFlags = settings.c_oflag;
  mode.controlFlags = settings.c_cflag;
  mode.localFlags = settings.c_lflag;
  mode.controlCharacters.assign(std::begin(settings.c_cc), std::end(settings.c_cc));
  mode.inputSpeed = cfgetispeed(&settings);
  mode.outputSpeed = cfgetospeed(&settings);
  return mode;
}

// The pointers lead into the strings of texts, which must stay alive and unchanged while they are
// in use. The closing null is the end mark execve expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(pid_t parent, const char* program, char* const* argv,
                                char* const* envp, const char* directory, const char* terminal,
                                int inherited, const std::vector<int>& closedStandard,
                                StandardStreams streams) {
  // The kernel kills the child when its parent goes, so an aborted test leaves no program behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // SIGQUIT is tried on the program: no core file for it.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // If the parent died before the prctl above, its death signal will never come; the changed
  // parent id shows that case.
  if (getppid() != parent) _exit(kExecFailedStatus);
  // A terminal can become the controlling one only for a session leader that has none yet, so this
  // precedes TIOCSCTTY.
  setsid();
  int descriptor = open(terminal, O_RDWR);
  if (descriptor < 0) _exit(kExecFailedStatus);
  ioctl(descriptor, TIOCSCTTY, 0);
  for (int standard = 0; standard <= 2; ++standard) dup2(descriptor, standard);
  // A negative stream leaves that descriptor on the terminal. Standard error stays there in either
  // case.
  if (streams.input >= 0) dup2(streams.input, 0);
  if (streams.output >= 0) dup2(streams.output, 1);
  int firstToClose = ChildProcess::kInheritedNumber;
  if (inherited >= 0) {
    if (inherited != firstToClose) dup2(inherited, firstToClose);
    // dup2 clears close-on-exec on the copy, but it is skipped when the number already matches, so
    // the flag is cleared here for both cases.
    fcntl(firstToClose, F_SETFD, 0);  // kept open across the exec
    ++firstToClose;
  }
  // Keeps the parent's other open descriptors out of the program. With an inherited line, closing
  // starts one number above it.
  close_range(static_cast<unsigned>(firstToClose), ~0U, 0);
  // Comes after the redirections, which would otherwise fill these numbers again.
  for (int standard : closedStandard) close(standard);
  // The signal mask also survives fork and exec; a signal blocked in the test would stay blocked
  // in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : kSignalsToReset) ::signal(signal, SIG_DFL);
  // execve returns only on failure, so a bad directory and a bad program both reach the message
  // below.
  if (chdir(directory) == 0) execve(program, argv, envp);
  constexpr std::string_view kMessage = "e2e harness: cannot start the program\r\n";
  [[maybe_unused]] ssize_t ignored = ::write(2, kMessage.data(), kMessage.size());
  // _exit skips the exit handlers and stream buffers copied from the parent, which exit would run
  // and flush a second time.
  _exit(kExecFailedStatus);
}

}  // namespace

bool TerminalMode::echoes() const {
  return (localFlags & ECHO) != 0;
}
bool TerminalMode::canonical() const {
  return (localFlags & ICANON) != 0;
}

std::string TerminalMode::describe() const {
  std::ostringstream out;
  out << std::hex << "iflag 0x" << inputFlags << " oflag 0x" << outputFlags << " cflag 0x"
      << controlFlags << " lflag 0x" << localFlags << std::dec << " speed " << inputSpeed << "/"
      << outputSpeed << " cc";
  for (unsigned char c : controlCharacters) out << " " << static_cast<int>(c);
  return out.str();
}

// On failure descriptor_ ends up as -1 and slavePath_ stays empty; the other methods test for that
// and do nothing.
PtyMaster::PtyMaster() {
  // O_NOCTTY keeps the test process from taking the terminal as its own.
  descriptor_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor_ < 0) return;
  std::array<char, 128> name{};
  if (grantpt(descriptor_) != 0 || unlockpt(descriptor_) != 0 ||
      ptsname_r(descriptor_, name.data(), name.size()) != 0) {
    close();
    return;
  }
  slavePath_ = name.data();
  winsize size{};
  size.ws_row = kTerminalRows;
  size.ws_col = kTerminalColumns;
  ioctl(descriptor_, TIOCSWINSZ, &size);
  // Without this, readAvailable() would block once the pending output was used up.
  fcntl(descriptor_, F_SETFL, fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
}

PtyMaster::~PtyMaster() {
  close();
}

// May be called again, as the destructor does after an early close. Closing the master is a
// hang-up for whoever holds the slave.
void PtyMaster::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

void PtyMaster::setLineMode() {
  termios settings{};
  if (descriptor_ < 0 || tcgetattr(descriptor_, &settings) != 0) return;
  // Only adds flags and keeps the rest, giving the program a cooked, echoing terminal to start
  // from.
  settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  settings.c_iflag |= ICRNL | IXON;
  tcsetattr(descriptor_, TCSANOW, &settings);
}

// Drains what has arrived and returns at the first read that yields nothing. Bytes received before
// a hang-up are still returned.
std::string PtyMaster::readAvailable() {
  std::string received;
  if (descriptor_ < 0) return received;
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    ssize_t count = ::read(descriptor_, chunk.data(), chunk.size());
    if (count > 0) {
      received.append(chunk.data(), static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // EIO: nobody holds the slave open any more.
    if (count < 0 && errno == EIO) slaveHungUp_ = true;
    return received;
  }
}

bool PtyMaster::write(std::string_view bytes) {
  while (!bytes.empty() && descriptor_ >= 0) {
    ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) {
      // The terminal's buffer is full: wait up to 100 ms for room, then try again.
      pollfd room{descriptor_, POLLOUT, 0};
      ::poll(&room, 1, 100);
      continue;
    }
    if (count <= 0) return false;
    // A write may take only part: of 10 bytes with 4 accepted, the last 6 go round again.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return bytes.empty();
}

TerminalMode PtyMaster::mode() const {
  termios settings{};
  // On Linux the master reports the settings of its slave.
  if (descriptor_ < 0 || tcgetattr(descriptor_, &settings) != 0) return {};
  return copyMode(settings);
}

std::string ChildStatus::describe() const {
  if (exited) return "exited with status " + std::to_string(exitCode);
  return std::string("killed by signal ") + strsignal(signal);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::string& directory, const std::string& terminalPath,
                           int inheritedDescriptor, const std::vector<int>& closedStandard,
                           StandardStreams streams) {
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexts = environment;
  // The arrays are built before the fork because the child must not allocate memory.
  std::vector<char*> argv = pointersTo(argvTexts);
  std::vector<char*> envp = pointersTo(envTexts);
  pid_t parent = getpid();
  // A failed fork leaves -1 here, which the other methods treat as no process.
  pid_ = fork();
  if (pid_ == 0) {
    becomeProgram(parent, program.c_str(), argv.data(), envp.data(), directory.c_str(),
                  terminalPath.c_str(), inheritedDescriptor, closedStandard, streams);
  }
}

ChildProcess::~ChildProcess() {
  // A collected process is left alone, since its id may belong to another by now. Otherwise it is
  // killed and waited for, so no zombie remains.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
}

std::optional<ChildStatus> ChildProcess::poll() {
  // waitpid hands out a status only once, so the first result is kept for later calls.
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  pid_t ended = waitpid(pid_, &raw, WNOHANG);
  if (ended != pid_) return std::nullopt;
  ChildStatus status;
  status.exited = WIFEXITED(raw);
  // A killed child has exit code 0 too, so exited must be looked at first.
  status.exitCode = status.exited ? WEXITSTATUS(raw) : 0;
  status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  status_ = status;
  return status_;
}

void ChildProcess::terminate() {
  sendSignal(SIGTERM);
}

void ChildProcess::sendSignal(int signalNumber) {
  if (pid_ > 0 && !status_) ::kill(pid_, signalNumber);
}

bool ChildProcess::stopped() const {
  if (pid_ <= 0 || status_) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  const std::size_t nameEnd = text.rfind(')');
  // Searching from the end copes with names that contain a parenthesis: in "42 (a) b) T" the state
  // is two past the last one. A vanished process gives empty text, hence false.
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'T';
}

// Does not say which descriptor is ready. Negative ones are left out, and with none remaining this
// simply sleeps for the timeout. A hang-up ends the wait as well.
void waitForInput(const std::vector<int>& descriptors, std::chrono::milliseconds timeout) {
  std::vector<pollfd> watched;
  for (int descriptor : descriptors) {
    if (descriptor >= 0) watched.push_back(pollfd{descriptor, POLLIN, 0});
  }
  ::poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
}

}  // namespace gax::e2e
