#include "platform/line/posix_serial_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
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
#include <utility>

#include "platform/posix/nonblocking_write.h"
#include "platform/posix/signals.h"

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

// How the line's descriptor is written without ever blocking.
WriteMode writeModeOf(const PosixSerialLine::Setup& setup) {
  return setup.socket        ? WriteMode::Socket
         : setup.nonBlocking ? WriteMode::NonBlocking
                             : WriteMode::Shared;
}

// poll() once without waiting; the events seen, or 0.
short pollNow(int descriptor, short events) {
  pollfd entry{descriptor, events, 0};
  if (poll(&entry, 1, kNoWait) <= 0) return 0;
  return entry.revents;
}

}  // namespace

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
  if (!hasBufferedInput()) return std::nullopt;
  return static_cast<std::uint8_t>(receiveBuffer_[received_++]);
}

// One read attempt: a whole buffer's worth, so that a burst costs few system calls.
void PosixSerialLine::fillReceiveBuffer() {
  if (!setup_.nonBlocking && !setup_.socket && !inputReady()) return;
  char* const chunk = receiveBuffer_.data();
  ssize_t count = setup_.socket
                      ? recv(setup_.inputDescriptor, chunk, receiveBuffer_.size(), MSG_DONTWAIT)
                      : read(setup_.inputDescriptor, chunk, receiveBuffer_.size());
  if (count > 0) {
    received_ = 0;
    receivedEnd_ = static_cast<std::size_t>(count);
  } else if (count == 0 || !isTransientError(errno)) {
    // End of file, EIO from a pty whose other side closed, ECONNRESET from a socket.
    noteHangUp();
  }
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
  const char one = static_cast<char>(byte);
  gather(std::string_view(&one, 1));
}

void PosixSerialLine::writeBytes(std::string_view bytes) {
  gather(bytes);
}

void PosixSerialLine::gather(std::string_view bytes) {
  // Past the limit the bytes are lost, as on an overrun chip; the program asks
  // canWrite() first, which makes room by handing bytes to the kernel. Past the limit no
  // flush is tried, so that a writer that does not ask loses the tail of its bytes, not
  // bytes in between.
  if (hungUp_ || output_.size() >= kGatherLimit) return;
  output_.append(bytes);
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
  received_ = receivedEnd_ = 0;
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
    closeOwnDescriptors();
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

// Standard input and output reached again through /proc: our copies go, so that the
// board's terminal or pipe is left open only by the board.
void PosixSerialLine::closeOwnDescriptors() {
  if (!setup_.ownDescriptors) return;
  setup_.ownDescriptors = false;
  close(setup_.inputDescriptor);
  if (setup_.outputDescriptor != setup_.inputDescriptor) close(setup_.outputDescriptor);
}

void PosixSerialLine::releaseDescriptors() {
  if (released_) return;
  released_ = true;
  if (setup_.kind == LineSpec::Kind::Stdio) {
    closeOwnDescriptors();
    return;
  }
  close(setup_.inputDescriptor);
  if (setup_.outputDescriptor != setup_.inputDescriptor) close(setup_.outputDescriptor);
}

}  // namespace gax::platform
