#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_support.h"
#include "e2e/socket_support.h"
#include "e2e/vt_screen_support.h"

namespace gax::e2e {

// Deadlines are generous on purpose: a slow or loaded machine must not fail a test.
inline constexpr std::chrono::seconds kDeadline{30};

// Keys of the sysop's terminal, as xterm sends them.
inline constexpr std::string_view kKeyF3 = "\x1bOR";
inline constexpr std::string_view kKeyF10 = "\x1b[21~";

// Where the caller is.
enum class CallerLine {
  None,       // a local session: only the sysop's terminal
  SecondPty,  // a second pty, named to the program by GAX_COM1
  Stdio,      // the program's standard input and output, with no local terminal
  TcpSocket,  // a TCP connection on loopback, handed over open as GAX_COM1=fd:N
  // Standard input and output are two pipes (the board's relay), the program's pty
  // its terminal and standard error only.
  StdioPipes,
};

// The source tree's drop-file fixtures, by path below tests/fixtures/dropfiles.
std::string dropFileFixture(std::string_view relativePath);
// A fixture with one line (counted from 1) replaced; its line ends are kept.
std::string withLine(std::string text, int lineNumber, std::string_view replacement);

// How many times `what` occurs in `text`, overlaps counted.
int occurrences(std::string_view text, std::string_view what);

class GaxRun;
// The program ends, within the deadline, by exit(0).
::testing::AssertionResult exitsWithStatusZero(GaxRun& run);
// A terminal's settings are back as they were.
::testing::AssertionResult modeRestored(const TerminalMode& before, const TerminalMode& after);

// One run of the real gax binary in a fresh temporary directory, under a pty that is
// the sysop's terminal, with the caller where `CallerLine` says. Both sides are
// rendered by libvterm; everything each side received is kept as bytes too.
class GaxRun {
 public:
  GaxRun();
  // A run in a door directory that several runs share (the nodes of one board); the
  // directory is the caller's to make and to remove.
  explicit GaxRun(std::filesystem::path sharedDirectory);
  ~GaxRun();
  GaxRun(const GaxRun&) = delete;
  GaxRun& operator=(const GaxRun&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  // A file in the run's directory (sub-directories are made as needed).
  void addFile(const std::string& relativePath, std::string_view content);

  // Starts gax with these arguments; `environment` entries ("NAME=value") come on top
  // of a small fixed environment (and GAX_COM1 for a second pty).
  ::testing::AssertionResult start(const std::vector<std::string>& arguments, CallerLine line,
                                   const std::vector<std::string>& environment = {});

  // The next start runs the program under strace, which logs every system call it
  // makes to `log` (its child processes' too).
  void traceSystemCallsTo(std::filesystem::path log) { traceLog_ = std::move(log); }

  // Standard descriptors (0, 1, 2) the next start leaves closed.
  void startWithout(std::vector<int> closedStandard) {
    closedStandard_ = std::move(closedStandard);
  }

  // The sysop's terminal and the caller's terminal. With CallerLine::Stdio the
  // caller's terminal is the program's own pty and there is no sysop's terminal.
  VtScreen& local() { return localScreen_; }
  VtScreen& caller() { return callerScreen_; }
  const std::string& localBytes() const { return localBytes_; }
  const std::string& callerBytes() const { return callerBytes_; }

  void typeKeys(const VtScreen& screen, std::string_view keys);
  ::testing::AssertionResult waitForText(const VtScreen& screen, std::string_view text,
                                         std::chrono::milliseconds timeout = kDeadline);
  // Until the bytes that side has received hold `text`: for a message that a later
  // screen may already have wiped.
  ::testing::AssertionResult waitForOutput(const VtScreen& screen, std::string_view text,
                                           std::chrono::milliseconds timeout = kDeadline);
  // Polls the program's output until `condition` holds.
  ::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                       std::string_view what,
                                       std::chrono::milliseconds timeout = kDeadline);
  std::optional<ChildStatus> waitForExit(std::chrono::milliseconds timeout = kDeadline);
  // As a board that relays the door's output every `step` and stops the moment it sees
  // the door has exited: whatever the door's ptys hold then is never read.
  std::optional<ChildStatus> relayUntilExit(std::chrono::milliseconds step,
                                            std::chrono::milliseconds timeout = kDeadline);

  // The sysop's terminal stops reading (a stalled ssh link, a hung terminal) or reads
  // again; keys can still be typed on it. Only with the caller on a line of its own.
  void setSysopTerminalReading(bool reading) { sysopReading_ = reading; }

  // The caller's modem hangs up: the master of the caller's pty is closed (the
  // caller's end of a TCP connection).
  void hangUpCaller();
  // With CallerLine::StdioPipes: whoever read the program's output has gone (the read
  // end of its pipe is closed), while the keys may still come.
  void closeCallerOutputReader();
  // The caller stops reading (a frozen client) or reads again; keys can still be
  // typed. With CallerLine::TcpSocket.
  void setCallerReading(bool reading) { callerReading_ = reading; }
  // The program's process id, or -1 before the start.
  int pid() const;
  // With CallerLine::TcpSocket: the connection, whose board end the test keeps too.
  LoopbackConnection* connection() { return tcp_.get(); }
  bool callerLineHungUp() const;
  void terminate();
  void sendSignal(int signalNumber);
  bool stopped() const;
  // The sysop's terminal goes: the master of the program's own pty is closed.
  void closeLocalTerminal();
  // The sysop's shell sets its terminal back to line mode (while the program is stopped).
  void setLocalLineMode();
  bool running();

  // The settings of the sysop's terminal and of the caller's pty (the program's own
  // pty with CallerLine::Stdio) before the start and now.
  const TerminalMode& localModeBefore() const { return localModeBefore_; }
  TerminalMode localModeNow() const;
  const TerminalMode& callerModeBefore() const { return callerModeBefore_; }
  TerminalMode callerModeNow() const;

  // Both screens and the exit status, for failure messages.
  std::string report() const;

 private:
  void pump(std::chrono::milliseconds timeout);
  void takeOutput();
  PtyMaster* masterFor(const VtScreen& screen);
  PtyMaster* callerMaster();

  std::filesystem::path directory_;
  bool ownsDirectory_ = true;
  CallerLine line_ = CallerLine::None;
  // The program's controlling terminal, and the caller's second pty if there is one.
  std::unique_ptr<PtyMaster> programPty_;
  std::unique_ptr<PtyMaster> linePty_;
  std::unique_ptr<LoopbackConnection> tcp_;
  std::unique_ptr<ChildProcess> process_;
  std::optional<ChildStatus> status_;
  VtScreen localScreen_{TerminalKind::LinuxUtf8};
  VtScreen callerScreen_{TerminalKind::BbsAnsi};
  std::string localBytes_;
  std::string callerBytes_;
  bool sysopReading_ = true;
  bool callerReading_ = true;
  // With CallerLine::StdioPipes: where the test types the caller's keys and where it
  // reads what the program sends.
  int callerKeysEnd_ = -1;
  int callerOutputEnd_ = -1;
  std::vector<int> closedStandard_;
  std::filesystem::path traceLog_;
  TerminalMode localModeBefore_;
  TerminalMode callerModeBefore_;
};

}  // namespace gax::e2e
