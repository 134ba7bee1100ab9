#include "platform/line/line_port.h"

#include <string>
#include <utility>

#include "platform/line/telnet_codec.h"

namespace gax::platform::line {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

}  // namespace

LinePort::LinePort(std::unique_ptr<SerialLine> line, MonotonicNow now)
    : line_(std::move(line)), now_(std::move(now)), telnet_(line_->telnet()), keys_(telnet_) {}

// A read of the line takes everything the kernel holds: after it the line is not asked
// again until the hold-off has passed, unless bytes are already buffered in user space.
bool LinePort::byteReady() {
  if (fetched_) return true;
  if (hasBufferedInput()) {
    fetched_ = nextKey();
    return fetched_.has_value();
  }
  const TimePoint now = now_();
  if (now < receiverQuietUntil_) return false;
  fetched_ = nextKey();
  receiverQuietUntil_ = now + kHoldOff;
  return fetched_.has_value();
}

// One read of the line at most, and only while no key is waiting.
std::optional<std::uint8_t> LinePort::nextKey() {
  if (line_->hungUp()) {
    keys_.clear();
    return std::nullopt;
  }
  if (!keys_.hasKeys()) readFromLine();
  if (line_->hungUp()) keys_.clear();
  // Nothing read and nothing begun: no need to read the clock (every key poll runs this).
  if (!keys_.hasKeys() && !keys_.awaitingMore()) return std::nullopt;
  return keys_.next(now_());
}

// What one read of the line brought, all of it, to the keys.
void LinePort::readFromLine() {
  std::optional<std::uint8_t> byte = line_->readByte();
  if (!byte) return;
  received_.assign(1, static_cast<char>(*byte));
  while (line_->hasBufferedInput()) {
    byte = line_->readByte();
    if (!byte) break;
    received_.push_back(static_cast<char>(*byte));
  }
  keys_.feed(received_, now_());
}

std::uint8_t LinePort::takeByte() {
  return std::exchange(fetched_, std::nullopt).value_or(0);
}

// As on the chip, the holding register stays empty until the program writes to it, so
// an answer of "room" holds until the next byte; "full" is asked again after the
// hold-off. The clock is read only once the line has said "full".
bool LinePort::roomToSend() {
  if (transmitterKnownEmpty_) return true;
  if (transmitterBusyUntil_ != TimePoint{}) {
    if (now_() < transmitterBusyUntil_) return false;
    transmitterBusyUntil_ = {};
  }
  transmitterKnownEmpty_ = line_->canWrite();
  if (!transmitterKnownEmpty_) transmitterBusyUntil_ = now_() + kHoldOff;
  return transmitterKnownEmpty_;
}

void LinePort::send(std::uint8_t byte) {
  transmitterKnownEmpty_ = false;
  if (!utf8_) {
    sendOnTheWire(byte);
    return;
  }
  std::string translated;
  utf8Translator_.translateByte(byte, translated);
  for (char c : translated) sendOnTheWire(static_cast<std::uint8_t>(c));
}

// A data byte 0xFF on a telnet connection goes out escaped, the pair as one.
void LinePort::sendOnTheWire(std::uint8_t byte) {
  if (telnet_ && byte == TelnetCodec::kInterpretAsCommand) {
    line_->writeBytes(TelnetCodec::encode(byte));
  } else {
    line_->writeByte(byte);
  }
}

// The carrier as the line reads it: the modem line where the driver has one, otherwise
// "the other end has not hung up".
uart::BackEnd::ModemLines LinePort::modemLines() {
  // No modem lines to read: CTS is always up, and the carrier is what the last wait saw.
  if (carrierSeenByLastWait_ && line_->inputDescriptor() >= 0) return {true, true};
  if (modemLinesOfBurst_ && !line_->hungUp()) return *modemLinesOfBurst_;
  const ModemLines lines = readModemLines();
  if (!line_->carrierSeenByWaits() && !line_->hungUp()) modemLinesOfBurst_ = lines;
  return lines;
}

uart::BackEnd::ModemLines LinePort::readModemLines() {
  ModemLines lines;
  lines.carrier = line_->carrierPresent();
  if (!lines.carrier) {
    fetched_.reset();
    hangUpReported_ = true;
  }
  lines.clearToSend = line_->clearToSend();
  return lines;
}

void LinePort::setDtr(bool raised) {
  if (!raised) fetched_.reset();
  modemLinesOfBurst_.reset();
  line_->setDtr(raised);
  if (line_->hungUp()) keys_.clear();
}

wait::Need LinePort::prepareForWait(wait::Purpose purpose, wait::TimePoint now) {
  // A wait is about to sleep on the line: what wakes it must be read, or the room it
  // finds used, at the next poll. A pause or a page step does not sleep on the line.
  modemLinesOfBurst_.reset();
  if (purpose == wait::Purpose::Input) {
    receiverQuietUntil_ = {};
  } else if (purpose == wait::Purpose::Output) {
    transmitterBusyUntil_ = {};
  }
  lastPurpose_ = purpose;
  line_->flushPendingOutput();
  switch (purpose) {
    case wait::Purpose::Input:
      return inputNeed(now);
    case wait::Purpose::Output:
      return outputNeed(now);
    case wait::Purpose::Other:
      break;
  }
  // A pause or a page step watches the line for its hang-up only, on both sides.
  wait::Need need{.descriptor = line_->inputDescriptor(), .events = wait::kPeerClosed};
  if (line_->outputDescriptor() != need.descriptor)
    need.outputDescriptor = line_->outputDescriptor();
  return need;
}

wait::Need LinePort::inputNeed(wait::TimePoint now) {
  wait::Need need{.descriptor = line_->inputDescriptor(),
                  .events = wait::kReadable | wait::kPeerClosed};
  need.readyNow = fetched_.has_value() || line_->hasBufferedInput();
  // A read or a flush that found the caller gone (EIO from a pty, EPIPE on a pipe or a
  // socket whose reader left) took the line's descriptor away: nothing but a deadline,
  // minutes off, would end the sleep, so the program is let see the hang-up first.
  // That flush may be this wait's own or the bus's just before it; once the program has
  // read the carrier gone, a wait sleeps without the line.
  if (line_->hungUp() && !hangUpReported_) need.readyNow = true;
  // What the line did not take yet is offered again the moment it has room, not only
  // when a key comes: the caller must see the rest of the screen while the program
  // waits. A line that stays full costs no wake-ups. An output descriptor of its own
  // (a pipe, standard output) is watched for its error or hang-up as well, so that a
  // caller whose output side went is seen at once.
  const std::uint8_t room = line_->hasPendingOutput() ? wait::kWritable : wait::kNoEvents;
  const int output = line_->outputDescriptor();
  if (output == need.descriptor) {
    need.events |= room;
  } else {
    need.outputDescriptor = output;
    need.outputEvents = room;
  }
  if (needsRegularLook()) need.lookAgainBy = now + kCarrierCheckPeriod;
  return need;
}

wait::Need LinePort::outputNeed(wait::TimePoint now) {
  wait::Need need{.descriptor = line_->outputDescriptor(), .events = wait::kWritable};
  // A line whose modem lines must be read (CTS, carrier) is looked at regularly.
  if (needsRegularLook()) need.lookAgainBy = now + kCarrierCheckPeriod;
  // Nothing to sleep on: the next look at the line finds out why, a tick on.
  if (need.descriptor < 0 || need.descriptor == goneOutput_) {
    const wait::TimePoint nextLook = now + kPollTick;
    if (!need.lookAgainBy || nextLook < *need.lookAgainBy) need.lookAgainBy = nextLook;
  }
  return need;
}

void LinePort::told(wait::Outcome outcome) {
  const bool watchedBothSides = lastPurpose_ != wait::Purpose::Output;
  carrierSeenByLastWait_ = watchedBothSides && line_->carrierSeenByWaits() &&
                           (outcome == wait::Outcome::Quiet || outcome == wait::Outcome::Ready);
  switch (outcome) {
    case wait::Outcome::Quiet:
      // The sleep has just watched the line and seen nothing come: the key poll that
      // follows need not read it again, unless the line holds an ESC or a sequence
      // begun, which only a read ends once its quiet time is over.
      if (lastPurpose_ == wait::Purpose::Input && !awaitingMoreInput()) {
        receiverQuietUntil_ = now_() + kHoldOff;
      }
      return;
    case wait::Outcome::Gone:
      if (lastPurpose_ == wait::Purpose::Output) goneOutput_ = line_->outputDescriptor();
      return;
    case wait::Outcome::Ready:
    case wait::Outcome::Unwatched:
    case wait::Outcome::Interrupted:
      return;
  }
}

void LinePort::setUtf8(bool utf8) {
  utf8_ = utf8;
  keys_.setUtf8(utf8);
}

void LinePort::drainOutput(std::chrono::milliseconds bound) {
  modemLinesOfBurst_.reset();
  line_->drainOutput(bound);
}

void LinePort::flushPendingOutput() {
  modemLinesOfBurst_.reset();
  line_->flushPendingOutput();
}

}  // namespace gax::platform::line
