#include "platform/posix_serial_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/line/nonblocking_write.h"
#include "platform/terminal/signals.h"

namespace gax::platform {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kNoWait = 0;
constexpr short kInputEvents = POLLIN | POLLRDHUP;
constexpr short kInputOrEnd = POLLIN | POLLHUP | POLLERR | POLLRDHUP;
constexpr short kOtherEndGone = POLLHUP | POLLERR | POLLRDHUP | POLLNVAL;
constexpr short kOutputGone = POLLHUP | POLLERR | POLLNVAL;
constexpr short kNoEvents = 0;
constexpr int kDtrBit = TIOCM_DTR;
constexpr const char* kNullDevice = "/dev/null";
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';
// Pty slaves: their output queue is the master's input, which TIOCOUTQ does not see.
constexpr unsigned kUnix98PtySlaveMajor = 136;
constexpr unsigned kUnix98PtySlaveMajors = 8;
constexpr unsigned kLegacyPtySlaveMajor = 3;
// How often the end looks again whether the last bytes have left.
constexpr std::chrono::milliseconds kDrainStep{10};

using SteadyClock = std::chrono::steady_clock;

bool isPtySlave(dev_t device) {
  const unsigned number = major(device);
  return number == kLegacyPtySlaveMajor ||
         (number >= kUnix98PtySlaveMajor && number < kUnix98PtySlaveMajor + kUnix98PtySlaveMajors);
}

std::string errorText(int error) {
  return std::system_category().message(error);
}

// How the line's descriptor is written without ever blocking.
WriteMode writeModeOf(const PosixSerialLine::Setup& setup) {
  return setup.socket        ? WriteMode::Socket
         : setup.nonBlocking ? WriteMode::NonBlocking
                             : WriteMode::Shared;
}

bool isSocket(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Only TCP carries raw telnet; a Unix-domain socket, like a pty, carries what the
// board has already decoded.
bool isTcpStream(int descriptor) {
  int domain = 0;
  int type = 0;
  socklen_t length = sizeof domain;
  if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
  length = sizeof type;
  if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
  return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

// Both descriptors name one terminal, so one change of its settings serves both.
bool sameTerminal(int first, int second) {
  struct stat firstStatus {};
  struct stat secondStatus {};
  return fstat(first, &firstStatus) == 0 && fstat(second, &secondStatus) == 0 &&
         firstStatus.st_rdev == secondStatus.st_rdev;
}

// TIOCMGET works only where the driver reports modem lines; ptys, sockets and pipes
// answer ENOTTY (or EINVAL on older kernels), and then the line's end stands for DCD.
bool hasModemLines(int descriptor) {
  int status = 0;
  return ioctl(descriptor, TIOCMGET, &status) == 0;
}

// The caller's bytes pass unchanged both ways: nothing is echoed, edited, translated,
// stripped to 7 bits or taken as flow control or a signal (Ctrl-S is the caller's
// pause key, not XOFF). Speed and parity stay as the board set them.
void makeLineRaw(termios& settings, bool ctsFlow) {
  settings.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  settings.c_oflag &= ~tcflag_t(OPOST);
  settings.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag = (settings.c_cflag & ~tcflag_t(CSIZE)) | CS8 | CREAD;
  if (ctsFlow) {
    settings.c_cflag |= CRTSCTS;
  } else {
    settings.c_cflag &= ~tcflag_t(CRTSCTS);
  }
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

// Raw mode for `descriptor` when it is a terminal; false with the reason otherwise.
bool makeRawIfTerminal(int descriptor, bool ctsFlow, std::unique_ptr<TerminalModeGuard>& guard,
                       std::string& error) {
  if (isatty(descriptor) == 0) return true;
  guard = TerminalModeGuard::apply(
      descriptor, [ctsFlow](termios& settings) { makeLineRaw(settings, ctsFlow); }, &error);
  return guard != nullptr;
}

// `action` is "open", "use" or "set up": what could not be done with the line.
OpenedLine failure(const LineSpec& where, std::string_view action, std::string reason) {
  std::string description = where.describe();
  std::string error = "cannot " + std::string(action) + " " + description + ": " + reason;
  return OpenedLine{nullptr, std::move(error), std::move(description), std::move(reason)};
}

// Probes the descriptors, sets the terminal up and builds the line.
OpenedLine finishOpening(PosixSerialLine::Setup setup, const LineSpec& where, bool ctsFlow) {
  // Sockets are read and written with MSG_DONTWAIT, which needs both directions to be one.
  setup.socket =
      isSocket(setup.inputDescriptor) &&
      (setup.outputDescriptor == setup.inputDescriptor || isSocket(setup.outputDescriptor));
  setup.telnet = setup.socket && isTcpStream(setup.inputDescriptor);
  setup.modemLines = !setup.socket && hasModemLines(setup.inputDescriptor);
  std::string error;
  bool ready = makeRawIfTerminal(setup.inputDescriptor, ctsFlow, setup.inputMode, error);
  if (ready && setup.outputDescriptor != setup.inputDescriptor &&
      !sameTerminal(setup.inputDescriptor, setup.outputDescriptor)) {
    ready = makeRawIfTerminal(setup.outputDescriptor, ctsFlow, setup.outputMode, error);
  }
  if (!ready) {
    // The line is not built, so close what was opened for it here.
    if (where.kind == LineSpec::Kind::Device) close(setup.inputDescriptor);
    return failure(where, "set up",
                   error.empty() ? "its terminal settings cannot be changed" : error);
  }
  return OpenedLine{std::make_unique<PosixSerialLine>(std::move(setup)), {}, where.describe(), {}};
}

OpenedLine openDevice(const LineSpec& where, bool ctsFlow) {
  // O_NONBLOCK keeps the open from waiting for a carrier on a modem line without
  // CLOCAL, and lets every read and write on this description of our own return at once.
  int descriptor = open(where.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return failure(where, "open", errorText(errno));
  PosixSerialLine::Setup setup;
  setup.kind = LineSpec::Kind::Device;
  setup.inputDescriptor = setup.outputDescriptor = descriptor;
  setup.nonBlocking = true;
  return finishOpening(std::move(setup), where, ctsFlow);
}

OpenedLine openStdio(const LineSpec& where, bool ctsFlow) {
  if (fcntl(kStandardInput, F_GETFL) < 0 || fcntl(kStandardOutput, F_GETFL) < 0) {
    return failure(where, "use", errorText(errno));
  }
  PosixSerialLine::Setup setup;
  setup.kind = LineSpec::Kind::Stdio;
  setup.foundStatusFlags = fcntl(kStandardInput, F_GETFL);
  setup.inputDescriptor = kStandardInput;
  setup.outputDescriptor = kStandardOutput;
  return finishOpening(std::move(setup), where, ctsFlow);
}

OpenedLine openDescriptor(const LineSpec& where, bool ctsFlow) {
  int flags = fcntl(where.descriptor, F_GETFL);
  if (flags < 0) return failure(where, "use", errorText(errno));
  if ((flags & O_ACCMODE) != O_RDWR)
    return failure(where, "use", "not open for reading and writing");
  PosixSerialLine::Setup setup;
  setup.kind = LineSpec::Kind::Descriptor;
  setup.foundStatusFlags = flags;
  setup.inputDescriptor = setup.outputDescriptor = where.descriptor;
  return finishOpening(std::move(setup), where, ctsFlow);
}

// poll() once without waiting; the events seen, or 0.
short pollNow(int descriptor, short events) {
  pollfd entry{descriptor, events, 0};
  if (poll(&entry, 1, kNoWait) <= 0) return 0;
  return entry.revents;
}

}  // namespace

OpenedLine openSerialLine(const LineSpec& where, bool ctsFlow) {
  switch (where.kind) {
    case LineSpec::Kind::Stdio:
      return openStdio(where, ctsFlow);
    case LineSpec::Kind::Descriptor:
      return openDescriptor(where, ctsFlow);
    case LineSpec::Kind::Device:
      break;
  }
  return openDevice(where, ctsFlow);
}

PosixSerialLine::PosixSerialLine(Setup setup)
    : setup_(std::move(setup)),
      output_({.descriptor = setup_.outputDescriptor,
               .mode = writeModeOf(setup_),
               .policy = line::StallPolicy::Hold}) {}

PosixSerialLine::~PosixSerialLine() {
  flushPendingOutput();
  restoreModes();
  releaseDescriptors();
}

std::optional<std::uint8_t> PosixSerialLine::readByte() {
  if (!hasBufferedInput() && !hungUp_) fillReceiveBuffer();
  // Nothing read and nothing begun: no need to read the clock (every key poll runs this).
  if (!keys_.hasKeys() && !keys_.awaitingMore()) return std::nullopt;
  return keys_.next(setup_.now());
}

// One read attempt: a whole buffer's worth, so that a burst costs few system calls.
void PosixSerialLine::fillReceiveBuffer() {
  if (!setup_.nonBlocking && !setup_.socket && !inputReady()) return;
  std::array<char, kReceiveCapacity> chunk{};
  ssize_t count = setup_.socket
                      ? recv(setup_.inputDescriptor, chunk.data(), chunk.size(), MSG_DONTWAIT)
                      : read(setup_.inputDescriptor, chunk.data(), chunk.size());
  if (count > 0) {
    acceptReceived(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
  } else if (count == 0 || !isTransientError(errno)) {
    // End of file, EIO from a pty whose other side closed, ECONNRESET from a socket.
    noteHangUp();
  }
}

// Terminals send Enter as CR, CR LF or (telnet's form) CR NUL; the program takes one
// key for it, however the bytes were split between reads.
void PosixSerialLine::acceptReceived(std::string_view bytes) {
  if (setup_.telnet) {
    decoded_.clear();
    telnet_.decode(bytes, decoded_);
    bytes = decoded_;
  }
  received_.clear();
  for (char byte : bytes) {
    const bool endOfEnter = afterCarriageReturn_ && (byte == kLineFeed || byte == kNul);
    afterCarriageReturn_ = byte == kCarriageReturn;
    if (!endOfEnter) received_.push_back(byte);
  }
  keys_.feed(received_, setup_.now());
}

// For a blocking descriptor: whether a read would return at once (with data, or with
// the end of the line, which the read itself then reports).
bool PosixSerialLine::inputReady() {
  short events = pollNow(setup_.inputDescriptor, kInputEvents);
  if ((events & POLLNVAL) != 0) {
    noteHangUp();
    return false;
  }
  return (events & kInputOrEnd) != 0;
}

bool PosixSerialLine::canWrite() {
  // A line that has gone takes every byte at once and drops it.
  if (hungUp_ || output_.size() < kFlushBound) return true;
  flushPendingOutput();
  return hungUp_ || output_.size() < kFlushBound;
}

void PosixSerialLine::writeByte(std::uint8_t byte) {
  // Past the limit the byte is lost, as on an overrun chip; the program asks canWrite()
  // first, which makes room by handing bytes to the kernel. Past the limit no flush is
  // tried, so that a writer that does not ask loses the tail of its bytes, not bytes
  // in between.
  if (hungUp_ || output_.size() >= kGatherLimit) return;
  if (setup_.telnet) {
    output_.append(TelnetCodec::encode(byte));
  } else {
    output_.append(static_cast<char>(byte));
  }
  if (output_.size() >= kFlushBound) flushPendingOutput();
}

// One write: the line's gatherer never waits, and keeps what the kernel did not take.
void PosixSerialLine::flushPendingOutput() {
  if (hungUp_ || output_.empty()) return;
  output_.flush();
  if (output_.gone()) {
    // EPIPE, EIO, ECONNRESET: the other end has gone.
    noteHangUp();
    return;
  }
  if (output_.tookSome()) lastHandOver_ = SteadyClock::now();
}

void PosixSerialLine::drainOutput(std::chrono::milliseconds bound) {
  const auto deadline = SteadyClock::now() + bound;
  while (!hungUp_) {
    flushPendingOutput();
    const auto now = SteadyClock::now();
    if (hungUp_ || !lastHandOver_ || now >= deadline) return;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!output_.empty()) {
      // Asleep until the line has room: a full line costs no wake-ups.
      waitForRoom(setup_.outputDescriptor, remaining);
      continue;
    }
    const std::optional<int> unsent = unsentBytes();
    if (unsent && *unsent <= 0) return;
    if (!unsent) {
      // The kernel cannot tell: give the other side a moment after the last byte.
      const auto lingerEnd = std::min(*lastHandOver_ + kLastWordsLinger, deadline);
      if (now < lingerEnd) {
        waitForRoom(-1, std::chrono::ceil<std::chrono::milliseconds>(lingerEnd - now));
      }
      return;
    }
    waitForRoom(-1, std::min(remaining, kDrainStep));
  }
}

// Bytes handed to the kernel that the other side has not yet got, where the kernel
// tells: a socket's send queue, a pipe's unread bytes, a serial port's output queue.
std::optional<int> PosixSerialLine::unsentBytes() const {
  const int descriptor = setup_.outputDescriptor;
  int unsent = 0;
  if (setup_.socket) {
    if (ioctl(descriptor, SIOCOUTQ, &unsent) == 0) return unsent;
    return std::nullopt;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  if (S_ISFIFO(status.st_mode) && ioctl(descriptor, FIONREAD, &unsent) == 0) return unsent;
  if (S_ISCHR(status.st_mode) && !isPtySlave(status.st_rdev) &&
      ioctl(descriptor, TIOCOUTQ, &unsent) == 0) {
    return unsent;
  }
  return std::nullopt;
}

bool PosixSerialLine::carrierPresent() {
  if (hungUp_) return false;
  if (setup_.modemLines) {
    int status = 0;
    if (ioctl(setup_.inputDescriptor, TIOCMGET, &status) != 0) {
      noteHangUp();
      return false;
    }
    // The modem status register gives carrier and CTS from one reading.
    ctsOfLastReading_ = (status & TIOCM_CTS) != 0;
    const bool carrier = (status & TIOCM_CAR) != 0;
    // Nobody is there to receive what was gathered.
    if (!carrier) output_.discard();
    return carrier;
  }
  if (setup_.kind == LineSpec::Kind::Stdio && hangupSignalled()) {
    noteHangUp();
    return false;
  }
  // Without modem lines a hang-up shows only to a read, and the program may leave the
  // caller's keys unread for a while (the sysop page reads none): the descriptor itself
  // says whether the other end has gone, whatever input is still waiting.
  if (otherEndGone()) {
    noteHangUp();
    return false;
  }
  return true;
}

// The input descriptor's hang-up, and where the output has a descriptor of its own (two
// pipes, standard input and output) its error or hang-up: a caller whose output side
// has gone cannot see the door, though the keys may still come. One system call.
bool PosixSerialLine::otherEndGone() const {
  const bool separateOutput = setup_.outputDescriptor != setup_.inputDescriptor;
  std::array<pollfd, 2> entries{pollfd{setup_.inputDescriptor, kInputEvents, 0},
                                pollfd{setup_.outputDescriptor, kNoEvents, 0}};
  if (poll(entries.data(), separateOutput ? 2 : 1, kNoWait) <= 0) return false;
  return (entries[0].revents & kOtherEndGone) != 0 ||
         (separateOutput && (entries[1].revents & kOutputGone) != 0);
}

bool PosixSerialLine::clearToSend() {
  if (!setup_.modemLines || hungUp_) return true;
  if (ctsOfLastReading_) {
    const bool present = *ctsOfLastReading_;
    ctsOfLastReading_.reset();
    return present;
  }
  int status = 0;
  if (ioctl(setup_.inputDescriptor, TIOCMGET, &status) != 0) {
    noteHangUp();
    return true;
  }
  return (status & TIOCM_CTS) != 0;
}

void PosixSerialLine::setDtr(bool raised) {
  // What was written before the change belongs before it: the farewell before the
  // hang-up.
  flushPendingOutput();
  if (setup_.modemLines) {
    int bits = kDtrBit;
    ioctl(setup_.inputDescriptor, raised ? TIOCMBIS : TIOCMBIC, &bits);
    return;
  }
  // Without modem lines a hang-up cannot be undone.
  if (!raised) hangUp();
}

int PosixSerialLine::inputDescriptor() const {
  return hungUp_ ? -1 : setup_.inputDescriptor;
}

int PosixSerialLine::outputDescriptor() const {
  return hungUp_ ? -1 : setup_.outputDescriptor;
}

void PosixSerialLine::noteHangUp() {
  hungUp_ = true;
  keys_.clear();
  output_.discard();
}

// Dropping DTR on a line without modem lines: the other end must see the session end.
// A socket on standard input and output (inetd, socket activation) is shut down,
// which reaches the peer; a socket that a board handed over by number is the board's
// connection, so the door only closes its own copy and the board carries on with it.
// Anything else is closed. Standard input and output get /dev/null instead, so that
// their numbers are never handed out again to another file.
void PosixSerialLine::hangUp() {
  noteHangUp();
  restoreModes();
  if (released_) return;
  const bool borrowedSocket = setup_.socket && setup_.kind == LineSpec::Kind::Descriptor;
  if (setup_.socket && !borrowedSocket) shutdown(setup_.inputDescriptor, SHUT_RDWR);
  if (setup_.kind == LineSpec::Kind::Stdio) {
    int nullDevice = open(kNullDevice, O_RDWR | O_CLOEXEC);
    if (nullDevice >= 0) {
      dup2(nullDevice, kStandardInput);
      dup2(nullDevice, kStandardOutput);
      close(nullDevice);
    }
    released_ = true;
  } else if (!setup_.socket || borrowedSocket) {
    releaseDescriptors();
  }
}

void PosixSerialLine::restoreModes() {
  setup_.outputMode.reset();
  setup_.inputMode.reset();
  if (setup_.foundStatusFlags && !released_) {
    fcntl(setup_.inputDescriptor, F_SETFL, *setup_.foundStatusFlags);
    setup_.foundStatusFlags.reset();
  }
}

void PosixSerialLine::releaseDescriptors() {
  if (released_) return;
  released_ = true;
  if (setup_.kind == LineSpec::Kind::Stdio) return;
  close(setup_.inputDescriptor);
  if (setup_.outputDescriptor != setup_.inputDescriptor) close(setup_.outputDescriptor);
}

}  // namespace gax::platform
