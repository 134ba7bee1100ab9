/*
 * Runs the gax binary under pseudo-terminals, pipes or a loopback connection and lets a test play
 * both the caller and the sysop. start() builds the environment and the caller's line, launches
 * the process and must come before any typing or waiting. From then on takeOutput() moves whatever
 * has arrived into the byte logs and the emulated screens, and the waiting methods call it in a
 * loop, mostly through pump(), until a condition, the program's end or a deadline. There is no
 * background reader: output is taken only while a test is inside one of these calls. The exit
 * status is stored once seen, and later calls and reports use the stored one.
 */
#include "e2e/gax_run_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace gax::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds each wait for input, so that things no output announces, such as elapsed time or the
// program's exit, are looked at again soon.
constexpr std::chrono::milliseconds kPumpStep{20};
// After the program has ended, what it wrote last is still on its way through the pty.
constexpr std::chrono::seconds kDrainLimit{5};
// Every TCP run spends at least this long in waitForExit() after the program's end, unless the
// drain limit cuts it short.
constexpr std::chrono::milliseconds kConnectionQuietTime{400};
// The program gets a freshly built environment, so sanitizer settings reach it only if they are
// copied by name.
constexpr std::array kPassedThrough{"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
// The system-call tracer that traceSystemCallsTo() runs the program under.
constexpr const char* kStrace = "/usr/bin/strace";
constexpr std::string_view kAsanOptions = "ASAN_OPTIONS=";

// The leak check at the end of a sanitizer build stops the process's threads with
// ptrace, which a traced process cannot: under strace it would fail the exit.
void withoutLeakCheck(std::vector<std::string>& environment) {
  std::string options;
  // The predicate also saves the options of the entry it removes; with several such entries the
  // last one's options survive.
  std::erase_if(environment, [&](const std::string& entry) {
    if (!entry.starts_with(kAsanOptions)) return false;
    options = entry.substr(kAsanOptions.size());
    return true;
  });
  // "ASAN_OPTIONS=halt_on_error=1" becomes "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0"; without
  // an earlier entry there is no leading colon. Coming last, the setting overrides an earlier
  // detect_leaks.
  environment.push_back(std::string(kAsanOptions) + options + (options.empty() ? "" : ":") +
                        "detect_leaks=0");
}

std::filesystem::path makeTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gax-e2e-XXXXXX").string();
  // mkdtemp() writes the final name over the X's in place. A failure gives an empty path, which
  // start() reports.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::vector<std::string> baseEnvironment(const std::filesystem::path& home) {
  std::vector<std::string> environment{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home.string(),
                                       "TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (const char* name : kPassedThrough) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

}  // namespace

std::string dropFileFixture(std::string_view relativePath) {
  // Binary mode keeps the bytes of the line ends as they are. A file that cannot be opened reads
  // as an empty string.
  std::ifstream in(std::string(GAX_TEST_FIXTURES) + "/dropfiles/" + std::string(relativePath),
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string withLine(std::string text, int lineNumber, std::string_view replacement) {
  std::size_t begin = 0;
  for (int line = 1; line < lineNumber && begin != std::string::npos; ++line) {
    begin = text.find('\n', begin);
    if (begin != std::string::npos) ++begin;
  }
  // A line number past the end leaves the text unchanged; the empty rest after a final line feed
  // does not count as a line.
  if (begin == std::string::npos || begin >= text.size()) return text;
  std::size_t end = text.find('\n', begin);
  if (end == std::string::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  text.replace(begin, end - begin, replacement);
  return text;
}

int occurrences(std::string_view text, std::string_view what) {
  int found = 0;
  // Going on one character after each hit counts overlaps: "aa" occurs twice in "aaa".
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

::testing::AssertionResult exitsWithStatusZero(GaxRun& run) {
  std::optional<ChildStatus> status = run.waitForExit();
  if (!status) return ::testing::AssertionFailure() << "still running\n" << run.report();
  if (status->exited && status->exitCode == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status->describe() << "\n" << run.report();
}

::testing::AssertionResult modeRestored(const TerminalMode& before, const TerminalMode& after) {
  if (before == after) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "before: " << before.describe() << "\nafter:  " << after.describe();
}

GaxRun::GaxRun() : directory_(makeTemporaryDirectory()) {}

GaxRun::GaxRun(std::filesystem::path sharedDirectory)
    : directory_(std::move(sharedDirectory)), ownsDirectory_(false) {}

GaxRun::~GaxRun() {
  // This comes first so that the program is gone before its terminals close and its directory is
  // removed.
  process_.reset();  // kills and reaps a program that is still running
  for (int end : {callerKeysEnd_, callerOutputEnd_}) {
    if (end >= 0) close(end);
  }
  programPty_.reset();
  linePty_.reset();
  tcp_.reset();
  if (ownsDirectory_ && !directory_.empty()) {
    // With an error code, a failed removal does not throw, which would end the whole test process
    // from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void GaxRun::addFile(const std::string& relativePath, std::string_view content) {
  // The path must be relative: an absolute one would replace the run's directory instead of being
  // joined to it.
  std::filesystem::path path = directory_ / relativePath;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // start() can run. An existing file is overwritten.
  std::ofstream(path, std::ios::binary) << content;
}

::testing::AssertionResult GaxRun::start(const std::vector<std::string>& arguments, CallerLine line,
                                         const std::vector<std::string>& environment) {
  if (directory_.empty()) return ::testing::AssertionFailure() << "no temporary directory";
  line_ = line;
  // Made for every kind of line: with Stdio it is the caller's terminal, otherwise the sysop's.
  programPty_ = std::make_unique<PtyMaster>();
  if (!programPty_->isOpen()) return ::testing::AssertionFailure() << "no pty for the program";
  std::vector<std::string> fullEnvironment = baseEnvironment(directory_);
  if (line == CallerLine::SecondPty) {
    linePty_ = std::make_unique<PtyMaster>();
    if (!linePty_->isOpen()) return ::testing::AssertionFailure() << "no pty for the caller";
    fullEnvironment.push_back("GAX_COM1=" + linePty_->slavePath());
    callerModeBefore_ = linePty_->mode();
  }
  int inherited = -1;
  if (line == CallerLine::TcpSocket) {
    tcp_ = std::make_unique<LoopbackConnection>();
    if (!tcp_->isOpen()) return ::testing::AssertionFailure() << "no loopback connection";
    inherited = tcp_->boardEnd();
    // Names the descriptor by its number inside the program, not by the test's own number for it.
    fullEnvironment.push_back("GAX_COM1=fd:" + std::to_string(ChildProcess::kInheritedNumber));
  }
  StandardStreams streams;
  std::array<int, 2> keys{-1, -1};
  std::array<int, 2> output{-1, -1};
  if (line == CallerLine::StdioPipes) {
    // Close-on-exec keeps the test's ends out of the program. If it inherited the write end of its
    // own key pipe, it would never see that pipe end.
    if (pipe2(keys.data(), O_CLOEXEC) != 0 || pipe2(output.data(), O_CLOEXEC) != 0) {
      return ::testing::AssertionFailure() << "no pipes for the caller";
    }
    // takeOutput() reads until nothing is left, and on a blocking pipe that last read would hang
    // the test.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    streams = StandardStreams{keys[0], output[1]};
    callerKeysEnd_ = keys[1];
    callerOutputEnd_ = output[0];
  }
  fullEnvironment.insert(fullEnvironment.end(), environment.begin(), environment.end());
  if (line == CallerLine::Stdio) {
    // Taken before the program starts, so that a test can compare the settings with those it
    // leaves behind.
    callerModeBefore_ = programPty_->mode();
  } else {
    localModeBefore_ = programPty_->mode();
  }
  // Each terminal answers queries (a cursor report, say) on its own line.
  localScreen_.setAnswerSink([this](std::string_view answer) { typeKeys(localScreen_, answer); });
  callerScreen_.setAnswerSink([this](std::string_view answer) { typeKeys(callerScreen_, answer); });
  std::string program = GAX_BINARY;
  std::vector<std::string> programArguments = arguments;
  // Under tracing the process started here is strace and gax is its child, so pid() and
  // sendSignal() then concern strace.
  if (!traceLog_.empty()) {
    withoutLeakCheck(fullEnvironment);
    program = kStrace;
    programArguments = {"-f", "-qq", "-o", traceLog_.string(), GAX_BINARY};
    programArguments.insert(programArguments.end(), arguments.begin(), arguments.end());
  }
  process_ = std::make_unique<ChildProcess>(program, programArguments, fullEnvironment,
                                            directory_.string(), programPty_->slavePath(),
                                            inherited, closedStandard_, streams);
  // The program's ends are its own now.
  for (int end : {streams.input, streams.output}) {
    // If the test kept these copies, the output pipe would not report its end after the program
    // has gone. They are closed even when the start failed.
    if (end >= 0) close(end);
  }
  if (!process_->started()) return ::testing::AssertionFailure() << "fork failed";
  return ::testing::AssertionSuccess();
}

PtyMaster* GaxRun::callerMaster() {
  // Null when the caller has no pty: a local session, a TCP connection or pipes.
  return line_ == CallerLine::Stdio ? programPty_.get() : linePty_.get();
}

PtyMaster* GaxRun::masterFor(const VtScreen& screen) {
  // Screens are told apart by address, so a copy of the caller's screen would be taken for the
  // sysop's.
  if (&screen == &callerScreen_) return callerMaster();
  return line_ == CallerLine::Stdio ? nullptr : programPty_.get();
}

void GaxRun::typeKeys(const VtScreen& screen, std::string_view keys) {
  if (tcp_ && &screen == &callerScreen_) return tcp_->sendFromCaller(keys);
  if (callerKeysEnd_ >= 0 && &screen == &callerScreen_) {
    [[maybe_unused]] ssize_t written = write(callerKeysEnd_, keys.data(), keys.size());
    return;
  }
  PtyMaster* master = masterFor(screen);
  // Keys for a side without a terminal are dropped, such as those typed at the sysop's screen with
  // Stdio.
  if (master != nullptr) master->write(keys);
}

void GaxRun::takeOutput() {
  const bool toCaller = line_ == CallerLine::Stdio;
  // A side that has stopped reading leaves its bytes in the kernel, so the buffers fill up and the
  // program meets a full line. The TCP caller below works the same way.
  if (programPty_ && (toCaller || sysopReading_)) {
    std::string bytes = programPty_->readAvailable();
    (toCaller ? callerBytes_ : localBytes_) += bytes;
    (toCaller ? callerScreen_ : localScreen_).feed(bytes);
  }
  if (linePty_) {
    std::string bytes = linePty_->readAvailable();
    callerBytes_ += bytes;
    callerScreen_.feed(bytes);
  }
  if (tcp_ && callerReading_) {
    std::string bytes = tcp_->readAtCaller();
    callerBytes_ += bytes;
    callerScreen_.feed(bytes);
  }
  if (callerOutputEnd_ >= 0) {
    std::array<char, 4096> chunk{};
    ssize_t count = 0;
    // Ends on 0, when the program's end is closed, and on -1, when the pipe is empty for now.
    while ((count = read(callerOutputEnd_, chunk.data(), chunk.size())) > 0) {
      callerBytes_.append(chunk.data(), static_cast<std::size_t>(count));
      callerScreen_.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
    }
  }
}

void GaxRun::pump(std::chrono::milliseconds timeout) {
  std::vector<int> watched;
  for (PtyMaster* master : {programPty_.get(), linePty_.get()}) {
    // A terminal nobody reads must not be watched: its waiting bytes would end every wait at once
    // and turn the loop into a busy one. Ends that have hung up are left out for the same reason.
    const bool unread = master == programPty_.get() && line_ != CallerLine::Stdio && !sysopReading_;
    if (master != nullptr && !unread && master->isOpen() && !master->slaveHungUp()) {
      watched.push_back(master->descriptor());
    }
  }
  if (tcp_ && callerReading_ && !tcp_->callerSawEnd()) watched.push_back(tcp_->callerEnd());
  if (callerOutputEnd_ >= 0) watched.push_back(callerOutputEnd_);
  waitForInput(watched, timeout);
  takeOutput();
}

bool GaxRun::running() {
  if (!process_) return false;
  // Once the end has been seen, the process is not polled again; waitForExit() and report() use
  // the stored status. Before the start this method returns false.
  if (!status_) status_ = process_->poll();
  return !status_.has_value();
}

::testing::AssertionResult GaxRun::waitUntil(const std::function<bool()>& condition,
                                             std::string_view what,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    takeOutput();
    // Tested before the exit and the deadline, so a condition that already holds succeeds even if
    // the program has ended or the timeout is zero.
    if (condition()) return ::testing::AssertionSuccess();
    if (!running()) {
      // The program has ended already, so this call only collects its last output, which may still
      // fulfil the condition.
      waitForExit(kDrainLimit);
      if (condition()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "the program ended before " << what << "\n"
                                           << report();
    }
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure() << "timed out waiting for " << what << "\n" << report();
    }
    pump(kPumpStep);
  }
}

::testing::AssertionResult GaxRun::waitForText(const VtScreen& screen, std::string_view text,
                                               std::chrono::milliseconds timeout) {
  std::string description = "\"" + std::string(text) + "\" on the " +
                            (&screen == &callerScreen_ ? "caller's" : "sysop's") + " screen";
  return waitUntil([&] { return screen.contains(text); }, description, timeout);
}

::testing::AssertionResult GaxRun::waitForOutput(const VtScreen& screen, std::string_view text,
                                                 std::chrono::milliseconds timeout) {
  const bool caller = &screen == &callerScreen_;
  // A reference, so that the condition sees bytes that arrive later. The search covers the whole
  // log, so text received before this call counts too.
  const std::string& received = caller ? callerBytes_ : localBytes_;
  std::string description =
      "\"" + std::string(text) + "\" sent to the " + (caller ? "caller" : "sysop");
  return waitUntil([&] { return received.find(text) != std::string::npos; }, description, timeout);
}

std::optional<ChildStatus> GaxRun::relayUntilExit(std::chrono::milliseconds step,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::this_thread::sleep_for(step);
    // Returns without a last takeOutput(), unlike waitForExit(), so that output still in the pty
    // stays unread.
    if (!running()) return status_;
    if (Clock::now() > deadline) return std::nullopt;
    takeOutput();
  }
}

std::optional<ChildStatus> GaxRun::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() > deadline) return std::nullopt;
    pump(kPumpStep);
  }
  // The rest of the output: the pty reports the hang-up once it has handed it over.
  const auto drainDeadline = Clock::now() + kDrainLimit;
  // The drain deadline is shared with the quiet-time loop below, so both together take about 5 s
  // at most.
  while (programPty_ && programPty_->isOpen() && !programPty_->slaveHungUp() &&
         Clock::now() < drainDeadline) {
    pump(kPumpStep);
  }
  // A TCP connection outlives the program (the board holds it), so it never reports an
  // end: what is still on its way (held back a moment by the sender's coalescing) is
  // taken until the connection has been quiet a while.
  for (auto quietSince = Clock::now();
       tcp_ && Clock::now() - quietSince < kConnectionQuietTime && Clock::now() < drainDeadline;) {
    // New bytes restart the quiet time: if the last ones come 100 ms into the loop, it ends at
    // about 500 ms.
    const std::size_t before = callerBytes_.size();
    pump(kPumpStep);
    if (callerBytes_.size() != before) quietSince = Clock::now();
  }
  // Output pipes need this last read when the loops above did not run; a pipe keeps its bytes
  // after the writer has exited.
  takeOutput();
  return status_;
}

void GaxRun::hangUpCaller() {
  // What has arrived so far is taken first, because it cannot be read once the line is closed.
  takeOutput();
  if (tcp_) return tcp_->closeCallerEnd();
  if (callerKeysEnd_ >= 0) {
    closeCallerOutputReader();
    // Setting the member to -1 keeps the destructor and typeKeys() from using a number that may by
    // then belong to another file.
    close(std::exchange(callerKeysEnd_, -1));
    return;
  }
  // With Stdio this closes the program's own pty; in a local session there is no master and
  // nothing happens.
  if (PtyMaster* master = callerMaster()) master->close();
}

void GaxRun::closeCallerOutputReader() {
  takeOutput();
  if (callerOutputEnd_ >= 0) close(std::exchange(callerOutputEnd_, -1));
}

int GaxRun::pid() const {
  return process_ ? process_->pid() : -1;
}

bool GaxRun::callerLineHungUp() const {
  // Only a second pty can report this; with any other kind of line the answer is false.
  return linePty_ && linePty_->slaveHungUp();
}

void GaxRun::terminate() {
  if (process_) process_->terminate();
}

void GaxRun::sendSignal(int signalNumber) {
  if (process_) process_->sendSignal(signalNumber);
}

bool GaxRun::stopped() const {
  return process_ && process_->stopped();
}

void GaxRun::closeLocalTerminal() {
  takeOutput();
  // Does nothing with Stdio, where this pty belongs to the caller and hangUpCaller() closes it.
  if (line_ != CallerLine::Stdio && programPty_) programPty_->close();
}

void GaxRun::setLocalLineMode() {
  if (line_ != CallerLine::Stdio && programPty_) programPty_->setLineMode();
}

TerminalMode GaxRun::localModeNow() const {
  return line_ == CallerLine::Stdio || !programPty_ ? TerminalMode{} : programPty_->mode();
}

TerminalMode GaxRun::callerModeNow() const {
  if (line_ == CallerLine::Stdio) return programPty_ ? programPty_->mode() : TerminalMode{};
  // Without a pty for the caller this is a default TerminalMode, the same value that
  // callerModeBefore() then holds.
  return linePty_ ? linePty_->mode() : TerminalMode{};
}

std::string GaxRun::report() const {
  std::ostringstream out;
  if (line_ != CallerLine::Stdio) out << "sysop's screen:\n" << localScreen_.dump();
  if (line_ != CallerLine::None) out << "caller's screen:\n" << callerScreen_.dump();
  // Shows the status as last stored and does not poll the process itself.
  out << "program: " << (status_ ? status_->describe() : std::string("still running")) << "\n";
  return out.str();
}

}  // namespace gax::e2e
