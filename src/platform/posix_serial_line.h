#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/line_spec.h"
#include "platform/serial_line.h"
#include "platform/terminal_mode.h"

namespace gax::platform {

// What opening a line gives: the line, or nothing and why not.
struct OpenedLine {
  std::unique_ptr<SerialLine> line;
  // On failure, the whole message, naming what was opened and the system's error text:
  // "cannot open /dev/ttyS0: No such file or directory".
  std::string error;
  std::string description;  // what was opened: LineSpec::describe()
  std::string reason;       // the cause alone: "No such file or directory"
};

// Opens the caller's line that `where` names. A terminal is made raw for the session
// (8 bits, no echo, no editing, no translation; speed and parity as found) with the
// kernel's CTS flow control on exactly when `ctsFlow` is set, and restored when the
// line is destroyed. The line owns a device it opened and an inherited descriptor;
// standard input and output are never closed, only replaced by /dev/null on hang-up.
OpenedLine openSerialLine(const LineSpec& where, bool ctsFlow);

// The caller's line over file descriptors: a serial tty, a pty, a socket or a pipe.
// Nothing ever blocks: a descriptor that the program shares with the board (standard
// input and output, an inherited one) keeps its blocking mode, so it is read only after
// poll() has found input and written only after poll() has found room.
class PosixSerialLine final : public SerialLine {
 public:
  // How the descriptors were obtained, which decides how they are read and hung up.
  struct Setup {
    LineSpec::Kind kind = LineSpec::Kind::Device;
    int inputDescriptor = -1;
    int outputDescriptor = -1;
    bool nonBlocking = false;  // set on our own open file description only
    bool socket = false;
    bool modemLines = false;  // the driver reports DCD and CTS
    std::unique_ptr<TerminalModeGuard> inputMode;
    std::unique_ptr<TerminalModeGuard> outputMode;
  };

  explicit PosixSerialLine(Setup setup);
  ~PosixSerialLine() override;

  std::optional<std::uint8_t> readByte() override;
  bool canWrite() override;
  void writeByte(std::uint8_t byte) override;
  bool carrierPresent() override;
  bool clearToSend() override;
  void setDtr(bool raised) override;

  int inputDescriptor() const override;
  bool hasBufferedInput() const override { return next_ < received_; }
  int outputDescriptor() const override;
  // A serial port reports a carrier drop in its modem lines only, which a sleep on
  // the descriptor does not see.
  bool needsRegularLook() const override { return setup_.modemLines && !hungUp_; }

  static constexpr std::size_t kReceiveCapacity = 256;
  static constexpr std::size_t kPendingOutputCapacity = 256;

 private:
  void fillReceiveBuffer();
  bool inputReady();
  bool writeNow(std::uint8_t byte);
  bool outputReady();
  void flushPendingOutput();
  void noteHangUp();
  void hangUp();
  void restoreModes();
  void releaseDescriptors();

  Setup setup_;
  bool hungUp_ = false;
  // CTS as the carrier check just read it, for the CTS check that follows it.
  std::optional<bool> ctsOfLastReading_;
  bool released_ = false;
  // Set when poll() has found room for a byte on a blocking descriptor; the next
  // write uses it up.
  bool roomConfirmed_ = false;
  std::array<std::uint8_t, kReceiveCapacity> buffer_{};
  std::size_t next_ = 0;
  std::size_t received_ = 0;
  std::deque<std::uint8_t> pendingOutput_;
};

}  // namespace gax::platform
