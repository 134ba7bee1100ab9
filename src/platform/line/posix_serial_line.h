#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line_spec.h"
#include "platform/posix/output_gatherer.h"
#include "platform/posix/terminal_mode.h"
#include "platform/serial_line.h"

namespace gax::platform {

// The caller's line over file descriptors: a serial tty, a pty, a socket or a pipe.
// It carries bytes as they are: what the caller's terminal sends and what a telnet
// connection adds are the line port's business. Nothing ever blocks: a descriptor that
// the program shares with the board (standard input and output, an inherited one) keeps
// its blocking mode, so it is read only after poll() has found input, and written with
// O_NONBLOCK set for the one write alone.
class PosixSerialLine final : public SerialLine {
 public:
  // How the descriptors were obtained, which decides how they are read and hung up.
  struct Setup {
    LineSpec::Kind kind = LineSpec::Kind::Device;
    int inputDescriptor = -1;
    int outputDescriptor = -1;
    bool nonBlocking = false;  // set on our own open file description only
    // Standard input and output reached through descriptors of our own (opened again
    // through /proc), which the line closes when it is done.
    bool ownDescriptors = false;
    bool socket = false;
    bool telnet = false;  // a TCP socket: raw telnet both ways, left to the line port
    // The file status flags as found on a descriptor shared with the board, which
    // shares them too; put back when the line is given up.
    std::optional<int> foundStatusFlags;
    bool modemLines = false;  // the driver reports DCD and CTS
    std::unique_ptr<TerminalModeGuard> inputMode;
    std::unique_ptr<TerminalModeGuard> outputMode;
  };

  explicit PosixSerialLine(Setup setup);
  ~PosixSerialLine() override;

  std::optional<std::uint8_t> readByte() override;
  bool canWrite() override;
  void writeByte(std::uint8_t byte) override;
  void writeBytes(std::string_view bytes) override;
  void flushPendingOutput() override;
  void drainOutput(std::chrono::milliseconds bound) override;
  bool carrierPresent() override;
  bool clearToSend() override;
  void setDtr(bool raised) override;

  int inputDescriptor() const override;
  bool hasBufferedInput() const override { return received_ < receivedEnd_; }
  int outputDescriptor() const override;
  // A serial port reports a carrier drop in its modem lines only, which a sleep on
  // the descriptor does not see.
  bool needsRegularLook() const override { return !hungUp_ && setup_.modemLines; }
  bool carrierSeenByWaits() const override { return !setup_.modemLines; }
  bool telnet() const override { return setup_.telnet; }
  bool hungUp() const override { return hungUp_; }

  bool hasPendingOutput() const override { return !output_.empty(); }

  static constexpr std::size_t kReceiveCapacity = 256;
  // Gathered bytes go to the kernel once this many are held: a full screen fits.
  static constexpr std::size_t kFlushBound = 4096;
  // Where the kernel took none of the bound, a byte or two written after the
  // transmitter was found empty (a character that the line's translation made longer)
  // still finds room; beyond this a byte written without asking is dropped.
  static constexpr std::size_t kGatherLimit = kFlushBound + 64;
  // Where the kernel cannot tell whether sent bytes have left (a pty), the end waits
  // this long after the last byte, for the other side to read it.
  static constexpr std::chrono::milliseconds kLastWordsLinger{250};

 private:
  void fillReceiveBuffer();
  void gather(std::string_view bytes);
  bool inputReady();
  bool otherEndGone() const;
  std::optional<int> unsentBytes() const;
  void noteHangUp();
  void hangUp();
  void restoreModes();
  void releaseDescriptors();
  void closeOwnDescriptors();

  Setup setup_;
  bool hungUp_ = false;
  // CTS as the carrier check just read it, for the CTS check that follows it.
  std::optional<bool> ctsOfLastReading_;
  bool released_ = false;
  // What the last read brought that has not been taken yet.
  std::array<char, kReceiveCapacity> receiveBuffer_{};
  std::size_t received_ = 0;
  std::size_t receivedEnd_ = 0;
  line::OutputGatherer output_;  // written, not yet taken by the kernel
  // When the kernel last took bytes; nothing yet when it has taken none.
  std::optional<std::chrono::steady_clock::time_point> lastHandOver_;
};

}  // namespace gax::platform
