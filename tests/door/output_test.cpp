#include "door/output.h"
#include "door/text_display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/key_input.h"
#include "doubles/fake_serial_line.h"
#include "doubles/test_door.h"
#include "platform/line/open_line_port.h"
#include "platform/line/open_serial_line.h"
#include "platform/line/posix_serial_line.h"
#include "platform/uart/com_port_bus.h"
#include "platform/uart/registers.h"

namespace gax::door {
namespace {

namespace uart = platform::uart;
using testing::FakeSerialLine;
using testing::TestDoor;

// How many of the fake waiter's ticks make up the time a stalled line is given.
constexpr long kStallTicks =
    std::chrono::seconds(kTransmitStallSeconds) / testing::FakeWaiter::kTick;

// The counter is an int because a char could not go past 255 and the loop would not end. The first
// byte is zero, so the result has to travel with its length and not as a C string.
std::string allByteValues() {
  std::string bytes;
  for (int value = 0; value <= 255; ++value) bytes += static_cast<char>(value);
  return bytes;
}

// A console that notes how much the caller's line had received at each write, so
// that a test sees which side got the text first.
class LineWatchingConsole : public platform::Console {
 public:
  explicit LineWatchingConsole(const testing::ScriptedUart& line) : line_(line) {}
  void write(std::string_view bytes) override {
    // The line is sampled before the text joins output, so each entry shows what the caller
    // already had when that console write began.
    lineAtWrite.push_back(line_.sent());
    output.append(bytes);
  }
  std::vector<std::string> lineAtWrite;
  std::string output;

 private:
  // Held by reference, so the UART must outlive the console.
  const testing::ScriptedUart& line_;
};

TEST(SendText, RemoteGetsTheBytesBeforeTheConsole) {
  TestDoor t;
  t.remote();
  LineWatchingConsole console(t.uart);
  // All devices but the console are the TestDoor's own, so the line still leads to t.uart.
  DoorContext door(Devices{t.uart, console, t.keyboard, t.screen, t.speaker, t.clock, t.waiter,
                           t.memory, t.random, t.process});
  // remote() prepared t.door and not this context, so the session has to be copied across before
  // the first send.
  door.session = t.door.session;

  sendText(door, "Hello");
  sendText(door, "\x1b[2J");

  EXPECT_EQ(t.uart.sent(), "Hello\x1b[2J");
  EXPECT_EQ(console.output, "Hello\x1b[2J");
  // One console write per call. sent() accumulates, so the second entry holds both texts.
  ASSERT_EQ(console.lineAtWrite.size(), 2u);
  EXPECT_EQ(console.lineAtWrite[0], "Hello");
  EXPECT_EQ(console.lineAtWrite[1], "Hello\x1b[2J");
}

TEST(SendText, EveryByteValuePassesUnchangedToBothSides) {
  TestDoor t;
  t.remote();
  const std::string bytes = allByteValues();
  // Code that stopped at a zero byte would send nothing at all, since value 0 comes first; one
  // that translated line ends would change 0x0A or 0x0D.
  sendText(t.door, bytes);
  EXPECT_EQ(t.uart.sent(), bytes);
  EXPECT_EQ(t.console.output(), bytes);
}

TEST(SendText, EmptyTextSendsNothingButChecksTheCarrier) {
  TestDoor t;
  t.remote();
  t.uart.dropCarrier();
  // With no bytes to send, the cleared online flag and the lowered DTR can only come from the
  // carrier check.
  sendText(t.door, "");
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.console.output(), "");
  EXPECT_FALSE(t.door.session.online);
  EXPECT_FALSE(t.uart.dtr());
}

TEST(SendText, LostCarrierShowsOnConsoleOnlyAndDropsDtrEveryTime) {
  TestDoor t;
  t.remote();
  t.uart.dropCarrier();
  const std::uint16_t modemControl = uart::kCom1Base + uart::kModemControl;

  sendText(t.door, "one");
  EXPECT_FALSE(t.uart.dtr());
  t.uart.writePort(modemControl, uart::kMcrDtr);  // raised again behind the program's back
  // The session is already offline here, so DTR must fall on every call that finds no carrier, not
  // just on the change from online to offline.
  sendText(t.door, "two");

  EXPECT_FALSE(t.uart.dtr());
  EXPECT_FALSE(t.door.session.online);
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.console.output(), "onetwo");
}

TEST(SendText, CarrierBackMakesTheSessionOnlineAgain) {
  TestDoor t;
  t.remote();
  t.door.session.online = false;  // as after the sysop's hang-up key
  // The carrier is still up, so the check inside sendText sets the flag back before the byte is
  // due; otherwise "x" would reach the console alone.
  sendText(t.door, "x");
  EXPECT_TRUE(t.door.session.online);
  EXPECT_EQ(t.uart.sent(), "x");
}

TEST(SendText, LocalSessionTouchesNoRegister) {
  TestDoor t;
  t.local();
  t.door.session.online = false;
  sendText(t.door, "menu");
  sendLine(t.door, "line");
  checkCarrier(t.door);
  setDtr(t.door, false);
  sendToCallerThenWaitASecond(t.door, "\a");
  formFeedRemote(t.door);

  EXPECT_EQ(t.uart.accessCount(), 0);
  EXPECT_TRUE(t.door.session.online);
  EXPECT_EQ(t.console.output(), "menuline\r\n");
  EXPECT_EQ(t.waiter.secondWaitCalls(), 0);
}

TEST(SendText, WaitsForTheTransmitterSleepingBetweenReads) {
  TestDoor t;
  t.remote();
  t.uart.setTransmitterBusyReads(3);
  sendText(t.door, "AB");
  EXPECT_EQ(t.uart.sent(), "AB");
  // Three busy reads cost three waits for both bytes together, one wait for each read that found
  // the transmitter full.
  EXPECT_EQ(t.waiter.outputWaits(), 3);
  EXPECT_TRUE(t.door.session.online);
}

// Each wait for a busy transmitter may sleep to the end of the stall time: the line's
// room, its hang-up or a signal wakes it sooner, a 10 ms clock never does.
TEST(SendText, TransmitterWaitMaySleepToTheEndOfTheStallTime) {
  TestDoor t;
  t.remote();
  t.uart.setTransmitterBusyReads(3);
  sendText(t.door, "A");
  using std::chrono::milliseconds;
  // Each request is what remains of the 30 s. A wait uses one 10 ms tick, so the requests run
  // 30,000, 29,990 and 29,980 ms.
  const std::vector<milliseconds> asked{milliseconds(30'000), milliseconds(29'990),
                                        milliseconds(29'980)};
  EXPECT_EQ(t.waiter.outputSleepsAsked(), asked);
}

TEST(SendText, LowCtsHoldsOutputUntilItRises) {
  TestDoor t;
  t.remote();
  t.door.session.ctsFlow = true;
  t.uart.setCts(false);
  // The starting text tells a line that was empty at the fourth wait from a callback that never
  // ran.
  std::string sentWhileLow = "unset";
  t.waiter.at(4, [&] { sentWhileLow = t.uart.sent(); });
  t.waiter.at(5, [&] { t.uart.setCts(true); });

  sendText(t.door, "go");

  EXPECT_EQ(sentWhileLow, "");
  EXPECT_EQ(t.uart.sent(), "go");
  // CTS rises during the fifth wait, so the next look finds it high and no sixth wait follows.
  EXPECT_EQ(t.waiter.outputWaits(), 5);
}

TEST(SendText, CtsIsIgnoredWithoutTheOption) {
  TestDoor t;
  t.remote();
  // The same low CTS that held the output back in the case before costs no wait here, because
  // ctsFlow is not set.
  t.uart.setCts(false);
  sendText(t.door, "go");
  EXPECT_EQ(t.uart.sent(), "go");
  EXPECT_EQ(t.waiter.outputWaits(), 0);
}

// The line takes nothing: after 30 s of waiting for the first byte the session counts
// as offline and the rest of the text is not even tried (no further waits).
TEST(SendText, StalledLineGoesOfflineAfterThirtySecondsRestToConsole) {
  struct Case {
    const char* name;
    bool transmitterStuck;
    bool ctsLow;
  };
  for (const Case& c :
       {Case{"transmitter stuck", true, false}, Case{"CTS never rises", false, true}}) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    // On in both cases, since low CTS holds nothing back without it. Each case then has exactly
    // one cause for the stall.
    t.door.session.ctsFlow = true;
    t.uart.setTransmitterStuck(c.transmitterStuck);
    t.uart.setCts(!c.ctsLow);
    const auto start = t.clock.monotonicNow();
    // Ends the test at twice the limit should the stall rule fail, where it would otherwise wait
    // without end.
    t.waiter.at(2 * kStallTicks,
                [] { throw std::runtime_error("the stalled line held the program"); });

    sendText(t.door, "Hello");

    EXPECT_FALSE(t.door.session.online);
    EXPECT_EQ(t.uart.sent(), "");
    EXPECT_EQ(t.console.output(), "Hello");
    EXPECT_EQ(t.clock.monotonicNow() - start, std::chrono::seconds(kTransmitStallSeconds));
    // The whole text costs one stall time. A new limit for each of the five bytes of "Hello" would
    // need five times as many waits and run into the guard above.
    EXPECT_EQ(t.waiter.outputWaits(), kStallTicks);
    EXPECT_FALSE(t.uart.dtr()) << "the stalled caller is hung up";
  }
}

// A caller who stopped reading is gone for good: neither a carrier that still reads
// present nor a line that takes bytes again brings the session back.
TEST(SendText, StalledLineStaysOfflineWhateverTheCarrierSays) {
  TestDoor t;
  t.remote();
  t.uart.setTransmitterStuck(true);
  sendText(t.door, "Hello");
  ASSERT_FALSE(t.door.session.online);

  // Line and carrier are both good from here on. A session that had merely lost its carrier would
  // come back online, so a stall has to be remembered by more than the online flag.
  t.uart.setTransmitterStuck(false);
  t.uart.raiseCarrier();
  const long waitsBefore = t.waiter.waits();
  checkCarrier(t.door);
  EXPECT_FALSE(t.door.session.online);
  sendText(t.door, "more");
  EXPECT_FALSE(t.door.session.online);
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.waiter.waits(), waitsBefore) << "the gone caller's line was waited for again";
  EXPECT_EQ(t.console.output(), "Hellomore");
}

TEST(SendText, LineThatRecoversBeforeThirtySecondsStaysOnline) {
  TestDoor t;
  t.remote();
  t.uart.setTransmitterStuck(true);
  // Released one tick short of the limit, the longest hold that must still succeed.
  t.waiter.at(kStallTicks - 1, [&] { t.uart.setTransmitterStuck(false); });
  sendText(t.door, "late");
  EXPECT_TRUE(t.door.session.online);
  EXPECT_EQ(t.uart.sent(), "late");
}

// The door over the real UART emulation: everything sent between two waits reaches
// the line as one burst, handed over when the program next waits.
TEST(SendText, TextOfSeveralCallsReachesTheLineInOneWriteAtTheNextWait) {
  TestDoor t;
  t.remote();
  FakeSerialLine* line = nullptr;
  platform::uart::ComPortBus uarts(
      [&](int comPort) {
        auto opened = std::make_unique<FakeSerialLine>();
        // Taken before the move, which leaves opened null. Ownership goes on with the OpenedLine,
        // and line only observes.
        line = opened.get();
        return platform::line::openLinePort(comPort,
                                            platform::OpenedLine{std::move(opened), {}, "fake", {}},
                                            [&] { return t.clock.monotonicNow(); });
      },
      t.process);
  // Ties the waiter to this bus: bytes gathered so far are handed over before each wait, which the
  // burst checks below rely on.
  t.waiter.flushBeforeEachWait([&] { uarts.flushPendingOutput(); });
  door::DoorContext door(door::Devices{uarts, t.console, t.keyboard, t.screen, t.speaker, t.clock,
                                       t.waiter, t.memory, t.random, t.process});
  door.session = t.door.session;

  sendText(door, "\x1b[2J");
  sendText(door, "Menu");
  sendLine(door, "");
  // Null would mean that the opener never ran; the assertion stops the test before the pointer is
  // used.
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->bursts.empty()) << "handed over before a wait";
  // The key comes during the first wait, so the prompt has been printed and flushed before
  // pressAnyKey can return.
  t.waiter.at(1, [&] { line->pushInput(" "); });
  pressAnyKey(door);

  ASSERT_FALSE(line->bursts.empty());
  // Three sends and the prompt arrive joined: the clear-screen sequence, "Menu", the CR LF of the
  // empty line and the prompt text.
  EXPECT_EQ(line->bursts.front(), "\x1b[2JMenu\r\n<Press Any KEY> ");
  EXPECT_EQ(line->bursts.size(), 1u);
}

// A serial port with -CTS: its modem lines cost a system call each time they are read,
// so a screen reads them once, however many bytes and lines it has, and they are read
// afresh after each wait (where a CTS that dropped holds the output until it rises).
TEST(SendText, WithCtsAScreenReadsTheModemLinesOnceAndAgainAfterAWait) {
  constexpr int kLines = 5;
  TestDoor t;
  t.remote();
  t.door.session.ctsFlow = true;
  FakeSerialLine* line = nullptr;
  platform::uart::ComPortBus uarts(
      [&](int comPort) {
        auto opened = std::make_unique<FakeSerialLine>();
        line = opened.get();
        return platform::line::openLinePort(comPort,
                                            platform::OpenedLine{std::move(opened), {}, "fake", {}},
                                            [&] { return t.clock.monotonicNow(); });
      },
      t.process);
  t.waiter.flushBeforeEachWait([&] { uarts.flushPendingOutput(); });
  door::DoorContext door(door::Devices{uarts, t.console, t.keyboard, t.screen, t.speaker, t.clock,
                                       t.waiter, t.memory, t.random, t.process});
  door.session = t.door.session;
  checkCarrier(door);
  ASSERT_NE(line, nullptr);
  auto readings = [&] { return std::max(line->carrierCalls, line->clearToSendCalls); };

  const int before = readings();
  for (int index = 0; index < kLines; ++index) sendLine(door, "a line of the screen");
  EXPECT_LE(readings() - before, 1) << "the modem lines were read per byte or per line";
  EXPECT_EQ(line->written.size(), kLines * std::string_view("a line of the screen\r\n").size());

  // The screen goes out at the wait for the caller's key, during which CTS drops.
  t.waiter.at(t.waiter.waits() + 1, [&] {
    line->pushInput(" ");
    line->cts = false;
  });
  pressAnyKey(door);
  t.waiter.at(t.waiter.waits() + 2, [&] { line->cts = true; });
  const long outputWaitsBefore = t.waiter.outputWaits();
  sendText(door, "after");
  EXPECT_GT(t.waiter.outputWaits(), outputWaitsBefore) << "a CTS read before the wait was kept";
  EXPECT_TRUE(door.session.online);
  EXPECT_NE(line->written.find("after"), std::string::npos);
}

// The whole path over a real line whose caller has stopped reading: the line's
// gatherer holds its bytes without waiting, the transmitter reads full, and the
// door's stall rule ends the session after 30 s.
TEST(SendText, RealLineWhoseCallerStopsReadingEndsTheSessionAfterThirtySeconds) {
  TestDoor t;
  t.remote();
  // The door writes to ends[1]; ends[0] is the caller, from which nothing is ever read.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const std::string filler(4096, 'f');
  // Fills the socket until a send fails for lack of room, so the door meets a full line from its
  // first byte. MSG_DONTWAIT makes that send return -1 instead of blocking the test.
  while (send(ends[1], filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
  }
  platform::uart::ComPortBus uarts(
      [&](int comPort) {
        return platform::line::openLinePort(
            comPort,
            platform::openSerialLine(
                platform::LineSpec{platform::LineSpec::Kind::Descriptor, {}, ends[1]}, false),
            [&] { return t.clock.monotonicNow(); });
      },
      t.process);
  t.waiter.flushBeforeEachWait([&] { uarts.flushPendingOutput(); });
  door::DoorContext door(door::Devices{uarts, t.console, t.keyboard, t.screen, t.speaker, t.clock,
                                       t.waiter, t.memory, t.random, t.process});
  door.session = t.door.session;
  const auto start = t.clock.monotonicNow();
  t.waiter.at(2 * kStallTicks,
              [] { throw std::runtime_error("the stalled line held the program"); });

  // Twice kFlushBound: a text that fitted into the gatherer could be accepted whole, and sendText
  // would return without meeting the stall.
  sendText(door, std::string(2 * platform::PosixSerialLine::kFlushBound, 'x'));

  EXPECT_FALSE(door.session.online);
  EXPECT_EQ(t.clock.monotonicNow() - start, std::chrono::seconds(kTransmitStallSeconds));
  close(ends[0]);
}

TEST(SendLine, EmptyLineIsCrLfOnBothSides) {
  TestDoor t;
  t.remote();
  sendLine(t.door, "");
  EXPECT_EQ(t.uart.sent(), "\r\n");
  EXPECT_EQ(t.console.output(), "\r\n");
}

TEST(SendLine, ConsumesAKeyTypedDuringOutput) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("q");
  sendLine(t.door, "Score");
  EXPECT_EQ(t.uart.sent(), "Score\r\n");
  // Nothing pending and no waits: the key was taken without holding up the output.
  EXPECT_EQ(t.uart.pendingInput(), 0u);
  EXPECT_EQ(t.waiter.waits(), 0);
}

TEST(SendToCallerThenWaitASecond, LineOnlyThenOneSecondWait) {
  TestDoor t;
  t.remote();
  sendToCallerThenWaitASecond(t.door, "\a");
  EXPECT_EQ(t.uart.sent(), "\a");
  EXPECT_EQ(t.console.output(), "");
  EXPECT_EQ(t.waiter.secondWaitCalls(), 1);
  EXPECT_EQ(t.waiter.secondsWaited(), 1);
}

TEST(SendToCallerThenWaitASecond, CallerGoneGetsNoBytesAndNoPause) {
  TestDoor t;
  t.remote();
  t.uart.dropCarrier();
  sendToCallerThenWaitASecond(t.door, "\a");
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.waiter.secondWaitCalls(), 0);
  EXPECT_FALSE(t.door.session.online);
}

TEST(FormFeedRemote, FormFeedCrLfToTheCallerAlone) {
  TestDoor t;
  t.remote();
  formFeedRemote(t.door);
  // Form feed, CR LF, then the ANSI sequence for row 2, column 1. A hex escape in C++ takes in
  // every hex digit that follows, so mind what is put right after \x0c.
  EXPECT_EQ(t.uart.sent(), "\x0c\r\n\x1b[2;1H") << "the cursor where a BBS terminal has it";
  EXPECT_EQ(t.console.output(), "");
  EXPECT_EQ(t.waiter.secondsWaited(), 1);
}

TEST(SetDtr, ChangesOnlyTheDtrBit) {
  // Bits 1 and 3 of the modem control register. DTR is bit 0, so the register goes from 0x0B to
  // 0x0A and back to 0x0B.
  constexpr std::uint8_t kRtsAndOut2 = 0x0A;
  TestDoor t;
  t.remote();
  const std::uint16_t modemControl = uart::kCom1Base + uart::kModemControl;
  t.uart.writePort(modemControl, kRtsAndOut2 | uart::kMcrDtr);

  setDtr(t.door, false);
  EXPECT_EQ(t.uart.readPort(modemControl), kRtsAndOut2);
  setDtr(t.door, true);
  EXPECT_EQ(t.uart.readPort(modemControl), kRtsAndOut2 | uart::kMcrDtr);
}

TEST(CheckCarrier, FollowsCarrierDetect) {
  TestDoor t;
  t.remote();
  t.uart.dropCarrier();
  checkCarrier(t.door);
  EXPECT_FALSE(t.door.session.online);
  EXPECT_FALSE(t.uart.dtr());

  // Unlike after a stall, the return of the carrier is enough to bring the session back.
  t.uart.raiseCarrier();
  checkCarrier(t.door);
  EXPECT_TRUE(t.door.session.online);
}

}  // namespace
}  // namespace gax::door
