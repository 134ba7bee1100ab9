#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_waiter.h"
#include "platform/line/caller_keys.h"
#include "platform/serial_line.h"
#include "platform/text/screen_text_translator.h"
#include "platform/uart/com_port_bus.h"

namespace gax::platform::line {

// The monotonic clock that times the hold-offs; tests give a settable one.
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// The back end of the caller's chip: the one place with the line's policy, over the
// descriptor line that does the system calls and carries bytes unchanged. What the
// line reads becomes the caller's keys here (telnet commands out, Enter folded, the
// terminal's own sequences out, UTF-8 in), and what the chip sends goes out here as
// the caller's terminal and a telnet connection want it.
//
// The program reads the chip's status registers far more often than anything can
// change on the line: many times in a row in one key poll, once after every line of
// text, once per byte sent. So the port answers them from what it knows of the line,
// and asks the line only when that may have changed:
// - input: keys held in user space are answered at once. A read takes all the kernel
//   holds, so the receiver is not read again within kHoldOff of a read, nor of a wait
//   that watched it and saw nothing come; a wait that is about to sleep on the line
//   makes a read due, since what wakes it must be read.
// - output: "room" holds until the next byte is written, as on the chip; "full" is
//   asked again after kHoldOff.
// - carrier and CTS: on a line whose waits see a hang-up, the carrier is what the last
//   wait saw; on a line with modem lines, one reading of them serves until the next
//   wait or hand-over of output, so that sending a screen asks them once.
class LinePort final : public uart::LineBackEnd {
 public:
  LinePort(
      std::unique_ptr<SerialLine> line,
      MonotonicNow now = [] { return std::chrono::steady_clock::now(); });

  bool byteReady() override;
  std::uint8_t takeByte() override;
  bool roomToSend() override;
  void send(std::uint8_t byte) override;
  ModemLines modemLines() override;
  void setDtr(bool raised) override;

  wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override;
  void told(wait::Outcome outcome) override;

  void drainOutput(std::chrono::milliseconds bound) override;
  bool hasPendingOutput() const override { return line_->hasPendingOutput(); }
  void flushPendingOutput() override;
  // A key, or bytes read that may become one, held in user space.
  bool hasBufferedInput() const override {
    return !line_->hungUp() && (keys_.hasKeys() || line_->hasBufferedInput());
  }
  // Input has begun that is no key yet (an ESC, a sequence, a character) and becomes
  // one, or nothing, when more comes or after a quiet time; only a read can tell.
  bool awaitingMoreInput() const { return !line_->hungUp() && keys_.awaitingMore(); }
  // The line must be looked at while the program waits: a modem line for its carrier,
  // input begun for the end of its quiet time.
  bool needsRegularLook() const { return line_->needsRegularLook() || awaitingMoreInput(); }

  // For a caller whose terminal takes UTF-8: code page 437 bytes above 127 sent
  // (outside escape sequences) go out as their UTF-8 characters, and the characters
  // typed come in as their code page 437 bytes.
  void setUtf8(bool utf8) override;
  void setPastesAsText(bool asText) override { keys_.setPastesAsText(asText); }

  static constexpr std::chrono::microseconds kHoldOff{500};
  // A serial port reports a carrier drop in its modem lines only, which a sleep on the
  // descriptor does not see: it is looked at this often while the program waits.
  static constexpr std::chrono::milliseconds kCarrierCheckPeriod{100};  // 10 poll ticks

 private:
  wait::Need inputNeed(wait::TimePoint now);
  wait::Need outputNeed(wait::TimePoint now);
  std::optional<std::uint8_t> nextKey();
  void readFromLine();
  void sendOnTheWire(std::uint8_t byte);
  ModemLines readModemLines();

  std::unique_ptr<SerialLine> line_;
  MonotonicNow now_;
  const bool telnet_;
  // The caller's keys from what the line has read.
  CallerKeys keys_;
  std::string received_;  // the bytes of one read of the line, for the keys
  std::optional<std::uint8_t> fetched_;
  // Until then an empty receiver or a full transmitter is not asked again.
  std::chrono::steady_clock::time_point receiverQuietUntil_{};
  std::chrono::steady_clock::time_point transmitterBusyUntil_{};
  bool transmitterKnownEmpty_ = false;
  // The modem lines as last read, on a line that has them, until the next wait or
  // hand-over of output.
  std::optional<ModemLines> modemLinesOfBurst_;
  // The last wait watched both sides of a line whose carrier the waits see, and found
  // neither gone: the carrier is there without asking the kernel.
  bool carrierSeenByLastWait_ = false;
  // The program has read the carrier gone: a hang-up no longer ends a wait at once.
  bool hangUpReported_ = false;
  bool utf8_ = false;
  wait::Purpose lastPurpose_ = wait::Purpose::Other;
  int goneOutput_ = -1;  // the output descriptor that a wait for room found gone
  text::ScreenTextTranslator utf8Translator_{{.utf8 = true, .homeAfterClear = false}};
};

}  // namespace gax::platform::line
