#include "platform/uart/com_port_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/fake_process.h"
#include "doubles/fake_serial_line.h"
#include "platform/line/open_line_port.h"
#include "platform/line/open_serial_line.h"
#include "platform/uart/registers.h"

namespace gax::platform {
namespace {

using testing::FakeSerialLine;
using namespace std::chrono_literals;

constexpr std::uint16_t kLsr = uart::kCom1Base + uart::kLineStatus;
constexpr std::uint16_t kMsr = uart::kCom1Base + uart::kModemStatus;
constexpr std::uint16_t kMcr = uart::kCom1Base + uart::kModemControl;
constexpr std::uint16_t kIer = uart::kCom1Base + uart::kInterruptEnable;
constexpr std::uint16_t kData = uart::kCom1Base + uart::kReceiveBuffer;
constexpr int kPollKeyStatusReads = 100;

// The COM ports over line ports on fake lines, with a clock that moves only when the
// test says so.
class ComPortBusTest : public ::testing::Test {
 protected:
  ComPortBusTest() : uarts([this](int comPort) { return open(comPort); }, process) {}

  uart::OpenedBackEnd open(int comPort) {
    openedPorts.push_back(comPort);
    if (failOpen)
      return line::openLinePort(
          comPort, OpenedLine{nullptr, "cannot open /dev/ttyS1: No such file or directory",
                              "/dev/ttyS1", "No such file or directory"});
    auto line = std::make_unique<FakeSerialLine>();
    line->descriptor = 40 + comPort;
    lines.push_back(line.get());
    uart::OpenedBackEnd opened = line::openLinePort(
        comPort, OpenedLine{std::move(line), {}, "fake", {}}, [this] { return now; });
    ports.push_back(static_cast<line::LinePort*>(opened.backEnd.get()));
    return opened;
  }

  // What a wait learns from the bus before it sleeps on the line.
  int inputDescriptor() { return uarts.prepareForWait(wait::Purpose::Input, now).descriptor; }
  int outputDescriptor() { return uarts.prepareForWait(wait::Purpose::Output, now).descriptor; }
  // The wait that watched the line for input saw nothing come.
  void quietWaitEnded() { uarts.told(wait::Outcome::Quiet); }

  // COM1's line, opened by a first access.
  FakeSerialLine& com1() {
    uarts.readPort(kMcr);
    return *lines.at(0);
  }

  std::uint8_t lineStatus() { return uarts.readPort(kLsr); }

  testing::FakeProcess process;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  bool failOpen = false;
  std::vector<int> openedPorts;
  std::vector<FakeSerialLine*> lines;
  std::vector<line::LinePort*> ports;
  uart::ComPortBus uarts;
};

TEST_F(ComPortBusTest, OpensEachPortsLineAtItsFirstRegisterAccess) {
  EXPECT_TRUE(openedPorts.empty());
  EXPECT_EQ(inputDescriptor(), -1);
  EXPECT_FALSE(uarts.hasBufferedInput());
  EXPECT_EQ(outputDescriptor(), -1);

  uarts.writePort(uart::kCom3Base + uart::kInterruptEnable, 0);
  uarts.readPort(uart::kCom3Base + uart::kLineStatus);
  uarts.readPort(uart::kCom3Base + uart::kModemStatus);
  uarts.readPort(uart::kCom2Base + 7);
  uarts.writePort(uart::kCom4Base, 'x');
  uarts.readPort(uart::kCom1Base + uart::kModemControl);
  EXPECT_EQ(openedPorts, (std::vector<int>{3, 2, 4, 1}));
  EXPECT_EQ(inputDescriptor(), 43);
  EXPECT_EQ(outputDescriptor(), 43);
  EXPECT_EQ(lines.at(2)->written, "x");
}

TEST_F(ComPortBusTest, PortsOutsideTheFourUartsReadAsAnEmptyBus) {
  for (std::uint16_t port : {0x3F0, 0x3F7, 0x400, 0x300, 0x2F0, 0x0000, 0xFFFF}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(uarts.readPort(port), 0xFF);
    uarts.writePort(port, 0);
  }
  EXPECT_TRUE(openedPorts.empty());
}

TEST_F(ComPortBusTest, LineThatCannotBeOpenedEndsTheProgramOnce) {
  failOpen = true;
  try {
    uarts.readPort(uart::kCom2Base + uart::kModemStatus);
    FAIL() << "the program went on";
  } catch (const testing::ProgramExit& exit) {
    EXPECT_NE(exit.status, 0);
    EXPECT_EQ(exit.message, "cannot open COM2 (/dev/ttyS1): No such file or directory");
  }
  // Not tried again: the port is a line with no caller.
  EXPECT_NO_THROW(uarts.writePort(uart::kCom2Base, 'x'));
  EXPECT_EQ(uarts.readPort(uart::kCom2Base + uart::kModemStatus) & uart::kMsrCarrierDetect, 0);
  EXPECT_EQ(openedPorts, (std::vector<int>{2}));
}

TEST_F(ComPortBusTest, ReceivedBytesComeThroughDataReadyAndTheReceiverBuffer) {
  FakeSerialLine& line = com1();
  EXPECT_EQ(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(kData), 0) << "an empty receiver reads 0";

  line.pushInput(std::string("A\0\xFF", 3));
  now += 1ms;
  std::string received;
  while ((lineStatus() & uart::kLsrDataReady) != 0) {
    received += static_cast<char>(uarts.readPort(kData));
  }
  EXPECT_EQ(received, std::string("A\0\xFF", 3));
}

TEST_F(ComPortBusTest, TransmitterEmptyFollowsTheLineAndBytesGoOutUnchanged) {
  FakeSerialLine& line = com1();
  EXPECT_NE(lineStatus() & uart::kLsrTransmitterEmpty, 0);
  std::string everyByte;
  for (int value = 0; value < 256; ++value) {
    everyByte += static_cast<char>(value);
    uarts.writePort(uart::kCom1Base + uart::kTransmitHolding, static_cast<std::uint8_t>(value));
  }
  EXPECT_EQ(line.written, everyByte);

  line.writable = false;
  EXPECT_EQ(lineStatus() & uart::kLsrTransmitterEmpty, 0);
  line.writable = true;
  now += 1ms;
  EXPECT_NE(lineStatus() & uart::kLsrTransmitterEmpty, 0);
}

TEST_F(ComPortBusTest, FlushHandsEveryOpenLineItsGatheredBytesAsOneBurst) {
  FakeSerialLine& com1Line = com1();
  uarts.readPort(uart::kCom2Base + uart::kModemControl);
  FakeSerialLine& com2Line = *lines.at(1);
  for (char c : std::string_view("Hello, ")) {
    uarts.writePort(uart::kCom1Base + uart::kTransmitHolding, static_cast<std::uint8_t>(c));
  }
  uarts.writePort(uart::kCom2Base + uart::kTransmitHolding, '2');
  for (char c : std::string_view("caller")) {
    uarts.writePort(uart::kCom1Base + uart::kTransmitHolding, static_cast<std::uint8_t>(c));
  }
  EXPECT_TRUE(com1Line.bursts.empty()) << "handed over before a flush";

  uarts.flushPendingOutput();
  EXPECT_EQ(com1Line.bursts, std::vector<std::string>{"Hello, caller"});
  EXPECT_EQ(com2Line.bursts, std::vector<std::string>{"2"});
  uarts.drainOutput(250ms);
  EXPECT_EQ(com1Line.drainBounds, std::vector<std::chrono::milliseconds>{250ms});
}

// Code page 437 text becomes UTF-8 for a caller whose terminal takes it; escape
// sequences, split across writes as the program sends them, pass unchanged.
TEST_F(ComPortBusTest, Utf8LineTranslatesCodePage437TextOnly) {
  struct Case {
    const char* name;
    std::string given;
    std::string onUtf8Line;
  };
  const std::vector<Case> cases{
      {"box drawing", "\xC9\xCD\xBB", "\u2554\u2550\u2557"},
      {"ascii and controls", "A1\r\n\f", "A1\r\n\f"},
      {"colours around a block", "\x1b[1;33m\xDB\x1b[0m", "\x1b[1;33m\u2588\x1b[0m"},
      {"no cursor home after a clear", "\x1b[2J\xB0", "\x1b[2J\u2591"},
  };
  FakeSerialLine& line = com1();
  for (bool utf8 : {true, false}) {
    uarts.setUtf8Line(utf8);
    for (const Case& c : cases) {
      line.written.clear();
      for (char byte : c.given) {
        uarts.writePort(uart::kCom1Base + uart::kTransmitHolding, static_cast<std::uint8_t>(byte));
      }
      EXPECT_EQ(line.written, utf8 ? c.onUtf8Line : c.given)
          << c.name << (utf8 ? " (UTF-8)" : " (unchanged)");
    }
  }
}

TEST_F(ComPortBusTest, ModemStatusShowsCarrierAndCts) {
  struct Case {
    bool carrier;
    bool cts;
    std::uint8_t status;
  };
  FakeSerialLine& line = com1();
  for (Case c : {Case{true, true, 0x90}, Case{true, false, 0x80}, Case{false, true, 0x10},
                 Case{false, false, 0x00}}) {
    line.carrier = c.carrier;
    line.cts = c.cts;
    outputDescriptor();  // a wait between two readings: the modem lines are read afresh
    EXPECT_EQ(uarts.readPort(kMsr) & (uart::kMsrCarrierDetect | uart::kMsrCts), c.status)
        << "carrier " << c.carrier << " cts " << c.cts;
  }
}

// A line whose carrier is only "the other end is there" (a pty, a socket) is watched by
// every wait: after a wait that found it there the carrier check asks nothing, so a
// hang-up since then shows at the next wait; after a wait that ended otherwise, or on
// a line with modem lines, every check asks the line.
TEST_F(ComPortBusTest, CarrierOfALineTheWaitsWatchIsWhatTheLastWaitSaw) {
  struct Case {
    const char* name;
    bool seenByWaits;
    wait::Outcome outcome;
    bool asksTheLine;
  };
  const Case cases[] = {
      {"quiet wait", true, wait::Outcome::Quiet, false},
      {"woken by a key", true, wait::Outcome::Ready, false},
      {"the line went", true, wait::Outcome::Gone, true},
      {"a signal", true, wait::Outcome::Interrupted, true},
      {"modem lines", false, wait::Outcome::Quiet, true},
  };
  FakeSerialLine& line = com1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.seenByWaits = c.seenByWaits;
    EXPECT_EQ(inputDescriptor(), line.descriptor);
    uarts.told(c.outcome);
    line.carrier = false;  // hung up after the wait
    const int callsBefore = line.carrierCalls;
    const std::uint8_t status = uarts.readPort(kMsr);
    EXPECT_EQ(line.carrierCalls > callsBefore, c.asksTheLine);
    EXPECT_EQ((status & uart::kMsrCarrierDetect) == 0, c.asksTheLine);
    line.carrier = true;
  }
}

TEST_F(ComPortBusTest, ModemControlReadsBackAndOnlyADtrChangeReachesTheLine) {
  EXPECT_EQ(uarts.readPort(kMcr), uart::kMcrDtr) << "DTR is up at the start";
  FakeSerialLine& line = *lines.at(0);

  uarts.writePort(kMcr, 0x0A);  // DTR down, other bits kept as written
  EXPECT_EQ(uarts.readPort(kMcr), 0x0A);
  uarts.writePort(kMcr, 0x0A);  // the carrier check drops DTR on every check
  uarts.writePort(kMcr, 0x08);
  EXPECT_EQ(line.dtrChanges, (std::vector<bool>{false}));

  uarts.writePort(kMcr, 0x09);
  EXPECT_EQ(line.dtrChanges, (std::vector<bool>{false, true}));
}

TEST_F(ComPortBusTest, InterruptEnableIsRecordedAndChangesNothing) {
  FakeSerialLine& line = com1();
  uarts.writePort(kIer, 0x0F);
  EXPECT_EQ(uarts.readPort(kIer), 0x0F);
  uarts.writePort(kIer, 0);
  EXPECT_EQ(uarts.readPort(kIer), 0);
  EXPECT_TRUE(line.written.empty());
  EXPECT_TRUE(line.dtrChanges.empty());
}

TEST_F(ComPortBusTest, PollKeysHundredStatusReadsCostOneReadOfTheLine) {
  FakeSerialLine& line = com1();
  for (int read = 0; read < kPollKeyStatusReads; ++read) lineStatus();
  EXPECT_EQ(line.readCalls, 1);
  EXPECT_LE(line.canWriteCalls, 1);

  // A byte that comes within the hold-off waits for it to pass...
  line.pushInput("k");
  for (int read = 0; read < kPollKeyStatusReads; ++read) lineStatus();
  EXPECT_EQ(line.readCalls, 1);
  now += line::LinePort::kHoldOff;
  EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(kData), 'k');
}

// The wait that watched the line to its end has just answered what the key poll that
// follows would ask: that poll reads nothing, however many status reads it makes, and
// a byte that came meanwhile is read once the hold-off is over.
TEST_F(ComPortBusTest, KeyPollAfterAQuietWaitDoesNotReadTheLine) {
  FakeSerialLine& line = com1();
  lineStatus();
  now += line::LinePort::kHoldOff;
  EXPECT_EQ(inputDescriptor(), line.descriptor);
  const int readsBefore = line.readCalls;
  quietWaitEnded();
  line.pushInput("k");
  for (int read = 0; read < kPollKeyStatusReads; ++read) {
    EXPECT_EQ(lineStatus() & uart::kLsrDataReady, 0);
  }
  EXPECT_EQ(line.readCalls, readsBefore);

  now += line::LinePort::kHoldOff;
  EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(kData), 'k');
}

// A wait that did not see the line to its end (woken by a key, a signal, a hang-up, or
// one for room to send) answers nothing: the next status read reads the line.
TEST_F(ComPortBusTest, KeyPollAfterAWaitThatSawSomethingReadsTheLine) {
  struct Case {
    const char* name;
    wait::Purpose purpose;
    wait::Outcome outcome;
  };
  const Case cases[] = {
      {"woken by a key", wait::Purpose::Input, wait::Outcome::Ready},
      {"a signal", wait::Purpose::Input, wait::Outcome::Interrupted},
      {"the line went", wait::Purpose::Input, wait::Outcome::Gone},
  };
  FakeSerialLine& line = com1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lineStatus();  // empty: the hold-off begins
    uarts.prepareForWait(c.purpose, now);
    uarts.told(c.outcome);
    line.pushInput("k");
    EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
    EXPECT_EQ(uarts.readPort(kData), 'k');
  }
}

// An ESC waiting for its quiet time becomes the key 27 only at a read of the line: the
// poll after a quiet wait must read it, or the ESC would wait for ever.
TEST_F(ComPortBusTest, KeyPollAfterAQuietWaitReadsALineWithInputBegun) {
  FakeSerialLine& line = com1();
  line.pushInput("\x1b");
  lineStatus();
  const int readsBefore = line.readCalls;
  EXPECT_EQ(inputDescriptor(), line.descriptor);
  quietWaitEnded();
  lineStatus();
  EXPECT_GT(line.readCalls, readsBefore);
}

// The caller's keys as the program reads them from the data port, after `typed` came
// in one read of the line.
std::string keysRead(uart::ComPortBus& uarts, FakeSerialLine& line, std::string_view typed) {
  line.buffered = true;
  line.pushInput(typed);
  std::string keys;
  while ((uarts.readPort(kLsr) & uart::kLsrDataReady) != 0) {
    keys += static_cast<char>(uarts.readPort(kData));
  }
  return keys;
}

TEST_F(ComPortBusTest, Utf8SettingReachesTheLineWhetherOpenedBeforeOrAfter) {
  const std::string eAcute = "\xc3\xa9";
  uarts.setUtf8Line(true);
  FakeSerialLine& line = com1();
  EXPECT_EQ(keysRead(uarts, line, eAcute), "\x82") << "UTF-8 in, code page 437 keys out";
  uarts.setUtf8Line(false);
  EXPECT_EQ(keysRead(uarts, line, eAcute), eAcute) << "the bytes as they came";
}

TEST_F(ComPortBusTest, WaitingOnTheLineEndsTheHoldOff) {
  FakeSerialLine& line = com1();
  lineStatus();
  line.pushInput("k");
  // The waiter asks for the descriptor before it sleeps: what wakes it must be read
  // at the very next poll.
  EXPECT_EQ(inputDescriptor(), line.descriptor);
  EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(kData), 'k');
}

TEST_F(ComPortBusTest, BytesBufferedInUserSpacePassTheHoldOff) {
  FakeSerialLine& line = com1();
  lineStatus();
  line.buffered = true;
  line.pushInput("ab");
  EXPECT_TRUE(uarts.hasBufferedInput());
  EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(kData), 'a');
  EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(kData), 'b');
}

TEST_F(ComPortBusTest, FullTransmitterIsAskedAgainOnlyAfterTheHoldOffOrAWait) {
  FakeSerialLine& line = com1();
  line.writable = false;
  for (int read = 0; read < kPollKeyStatusReads; ++read) lineStatus();
  EXPECT_EQ(line.canWriteCalls, 1);
  line.writable = true;
  outputDescriptor();
  EXPECT_NE(lineStatus() & uart::kLsrTransmitterEmpty, 0);
  EXPECT_EQ(line.canWriteCalls, 2);

  // Empty stays empty until a byte is written.
  for (int read = 0; read < kPollKeyStatusReads; ++read) lineStatus();
  EXPECT_EQ(line.canWriteCalls, 2);
  uarts.writePort(uart::kCom1Base + uart::kTransmitHolding, 'x');
  lineStatus();
  EXPECT_EQ(line.canWriteCalls, 3);
}

TEST_F(ComPortBusTest, ByteHeldInTheReceiverCountsAsBufferedUntilTheCallerHasGone) {
  FakeSerialLine& line = com1();
  line.pushInput("z");
  EXPECT_NE(lineStatus() & uart::kLsrDataReady, 0);
  EXPECT_TRUE(uarts.hasBufferedInput()) << "a wait must not sleep on a byte already fetched";

  line.carrier = false;
  uarts.readPort(kMsr);
  EXPECT_FALSE(uarts.hasBufferedInput()) << "a wait would never sleep again";
  EXPECT_EQ(uarts.readPort(kData), 0);
}

// The caller hangs up while a screen is still gathered: the bus hands every line its
// bytes before the wait, and that write finds the line gone and takes its descriptor.
// The wait must end at once, so that the program's next poll sees the carrier gone; it
// would otherwise sleep to its deadline (the idle limit, minutes) with nothing to wake
// it. Once the program has seen it, waits sleep again rather than spin.
TEST_F(ComPortBusTest, HangUpFoundByTheFlushBeforeAWaitEndsTheWaitUntilTheProgramSeesIt) {
  FakeSerialLine& line = com1();
  line.seenByWaits = true;
  uarts.writePort(kData, 'x');
  line.hangsUpWhenWritten = true;
  EXPECT_TRUE(uarts.prepareForWait(wait::Purpose::Input, now).readyNow);
  uarts.told(wait::Outcome::Unwatched);
  EXPECT_TRUE(uarts.prepareForWait(wait::Purpose::Input, now).readyNow)
      << "the program has not looked at the carrier yet";
  uarts.told(wait::Outcome::Unwatched);
  EXPECT_EQ(uarts.readPort(kMsr) & uart::kMsrCarrierDetect, 0);
  const wait::Need afterwards = uarts.prepareForWait(wait::Purpose::Input, now);
  EXPECT_FALSE(afterwards.readyNow);
  EXPECT_LT(afterwards.descriptor, 0);
}

TEST_F(ComPortBusTest, DroppingDtrForgetsAByteHeldInTheReceiver) {
  FakeSerialLine& line = com1();
  line.pushInput("z");
  lineStatus();
  uarts.writePort(kMcr, 0);
  EXPECT_FALSE(uarts.hasBufferedInput());
  EXPECT_EQ(lineStatus() & uart::kLsrDataReady, 0);
}

}  // namespace
}  // namespace gax::platform
