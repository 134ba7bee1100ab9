#include "platform/line/open_serial_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/posix/nonblocking_write.h"
#include "platform/line/posix_serial_line.h"

namespace gax::platform {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

std::string errorText(int error) {
  return std::system_category().message(error);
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

// Standard input and output through descriptors of our own: one for a terminal that
// is both, one each otherwise. False when either cannot be had.
bool reopenStandardDescriptors(PosixSerialLine::Setup& setup) {
  if (sameTerminal(kStandardInput, kStandardOutput) && isatty(kStandardInput) == 1) {
    setup.inputDescriptor = setup.outputDescriptor = reopenNonBlocking(kStandardInput, O_RDWR);
    return setup.inputDescriptor >= 0;
  }
  setup.inputDescriptor = reopenNonBlocking(kStandardInput, O_RDONLY);
  setup.outputDescriptor = reopenNonBlocking(kStandardOutput, O_WRONLY);
  if (setup.inputDescriptor >= 0 && setup.outputDescriptor >= 0) return true;
  if (setup.inputDescriptor >= 0) close(setup.inputDescriptor);
  if (setup.outputDescriptor >= 0) close(setup.outputDescriptor);
  return false;
}

OpenedLine openStdio(const LineSpec& where, bool ctsFlow) {
  if (fcntl(kStandardInput, F_GETFL) < 0 || fcntl(kStandardOutput, F_GETFL) < 0) {
    return failure(where, "use", errorText(errno));
  }
  PosixSerialLine::Setup setup;
  setup.kind = LineSpec::Kind::Stdio;
  if (!isSocket(kStandardInput) && reopenStandardDescriptors(setup)) {
    setup.nonBlocking = true;
    setup.ownDescriptors = true;
    return finishOpening(std::move(setup), where, ctsFlow);
  }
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

}  // namespace gax::platform
