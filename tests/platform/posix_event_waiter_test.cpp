#include "platform/wait/posix_event_waiter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_process.h"
#include "platform/line/open_line_port.h"
#include "platform/line/open_serial_line.h"
#include "platform/line/posix_serial_line.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal_mode.h"
#include "platform/uart/com_port_bus.h"
#include "platform/uart/registers.h"

namespace gax::platform {
namespace {

using namespace std::chrono_literals;
using wait::TickSchedule;
using TimePoint = TickSchedule::TimePoint;

// A keyboard or a line as the waiter sees it: a party with a descriptor, a buffered
// flag, output it hands over before each sleep, and a carrier that only a regular look
// shows. A party with a key buffered is ready without a look at its descriptor.
struct DescriptorSource : wait::WaitParty {
  wait::Need prepareForWait(wait::Purpose purpose, wait::TimePoint now) override {
    if (purpose == wait::Purpose::Input && buffered) return {.readyNow = true};
    if (purpose != wait::Purpose::Input && buffered && !watchesForOutput) return {.readyNow = true};
    ++flushes;
    if (purpose == wait::Purpose::Output) {
      ++outputQueries;
      // A line whose modem lines a sleep does not see is looked at regularly; one with
      // nothing to sleep on is looked at again a tick on.
      wait::Need need{.descriptor = separateOutput.value_or(descriptor), .events = wait::kWritable};
      if (regularLook) {
        need.lookAgainBy = now + PosixEventWaiter::kRegularLookTicks * kPollTick;
      } else if (need.descriptor < 0) {
        need.lookAgainBy = now + kPollTick;
      }
      return need;
    }
    // Before a wait for input a line looks at its descriptor before its flush, and once
    // more after it while it was open: the flush may find the caller gone.
    ++descriptorQueries;
    const bool wasOpen = descriptor >= 0;
    if (hangsUpWhenFlushed) descriptor = -1;
    if (wasOpen && purpose == wait::Purpose::Input) ++descriptorQueries;
    wait::Need need{.descriptor = descriptor, .events = wait::kReadable};
    if (wasOpen && descriptor < 0) need = {.readyNow = true};
    // Output the line did not take is offered again when it has room; an output
    // descriptor of its own is watched for its error or hang-up as well.
    if (purpose == wait::Purpose::Input && !need.readyNow) {
      const std::uint8_t room = pending ? wait::kWritable : wait::kNoEvents;
      if (separateOutput) {
        ++outputQueries;
        need.outputDescriptor = *separateOutput;
        need.outputEvents = room;
      } else {
        need.events |= room;
      }
    }
    if (purpose == wait::Purpose::Input && regularLook) {
      need.lookAgainBy = now + PosixEventWaiter::kRegularLookTicks * kPollTick;
    }
    return need;
  }
  void told(wait::Outcome) override {}

  int descriptor = -1;
  std::optional<int> separateOutput;  // the output's own descriptor (a pipe's write end)
  bool buffered = false;
  bool regularLook = false;
  bool pending = false;  // output the line did not take at the flush
  bool hangsUpWhenFlushed = false;
  bool watchesForOutput = false;
  int flushes = 0;
  int descriptorQueries = 0;
  int outputQueries = 0;
};

// Two connected sockets: `near` is what the waiter watches, `far` the other end.
struct SocketPair {
  SocketPair() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      near = ends[0];
      far = ends[1];
    }
  }
  ~SocketPair() {
    if (near >= 0) close(near);
    if (far >= 0) close(far);
  }
  int near = -1;
  int far = -1;
};

bool readable(int descriptor) {
  pollfd entry{descriptor, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(TickSchedule, DeadlinesStayOnTheirGridAndNeverBurst) {
  TickSchedule ticks{10ms};
  const TimePoint start = TimePoint{} + 1h;
  struct Step {
    std::chrono::milliseconds now;
    std::chrono::milliseconds deadline;
  };
  const std::vector<Step> steps = {
      {0ms, 10ms},                 // the first tick is one period away
      {3ms, 10ms},                 // a wait that input ended early keeps its deadline
      {10ms, 20ms},                // on time
      {24ms, 30ms},                // a little late: the next tick stays on the grid, no drift
      {30ms, 40ms}, {57ms, 67ms},  // more than a tick behind: start again from now, no catching up
      {67ms, 77ms},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now.count());
    TimePoint deadline = ticks.nextAfter(start + step.now);
    EXPECT_EQ(deadline - start, step.deadline);
  }
}

using CountingFlusher = DescriptorSource;

// Fills the kernel's buffer of `descriptor` until it takes no more.
void fillUp(int descriptor) {
  const std::string chunk(4096, 'x');
  while (send(descriptor, chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
  }
}

// A line that did not take all of a screen is offered the rest the moment it has room:
// while it stays full the wait sleeps its ticks, not one 10 ms tick after another.
TEST(PosixEventWaiter, InputWaitWithOutputPendingSleepsWhileTheLineIsFull) {
  SocketPair lineEnds;
  fillUp(lineEnds.near);
  DescriptorSource keyboard, line;
  line.descriptor = lineEnds.near;
  PosixEventWaiter waiter(keyboard, line);
  CountingFlusher& uarts = line;
  uarts.pending = true;
  constexpr std::int32_t kTicks = 30;
  EXPECT_EQ(waiter.waitForInputTicks(kTicks), kTicks) << "woken while nothing could go";
  EXPECT_EQ(uarts.flushes, 1);

  // The caller reads: the line has room, and the wait ends for the rest to go.
  std::thread caller([&] {
    std::this_thread::sleep_for(20ms);
    char sink[65536];
    while (recv(lineEnds.far, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  });
  const std::int32_t passed = waiter.waitForInputTicks(360000);
  caller.join();
  EXPECT_LT(passed, 360000);
}

// A line whose output has a descriptor of its own (two pipes): the reader of the output
// gone is a wake-up for the key wait, and only one: the program looks at the line, and
// a descriptor that stays in error does not end every later wait at once.
TEST(PosixEventWaiter, InputWaitEndsWhenTheOutputSideGoes) {
  SocketPair input;
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  DescriptorSource keyboard, line;
  line.descriptor = input.near;
  line.separateOutput = output[1];
  PosixEventWaiter waiter(keyboard, line);
  EXPECT_EQ(waiter.waitForInputTicks(3), 3) << "a reader still there wakes nothing";
  close(output[0]);
  // Five seconds at most: a wait that the gone reader did not end fails, not hangs.
  EXPECT_LT(waiter.waitForInputTicks(500), 500);
  EXPECT_EQ(waiter.waitForInputTicks(3), 3) << "the same error again";
  close(output[1]);
}

// A party that asks a wait for nothing.
struct QuietParty : wait::WaitParty {
  wait::Need prepareForWait(wait::Purpose, wait::TimePoint) override { return {}; }
  void told(wait::Outcome) override {}
};

// The wait for a full line sleeps until something happens: room, the other end's
// hang-up, or for a line whose modem lines a sleep does not see, the next regular look.
// Each is given an hour: a wait that did not end would hold the test.
TEST(PosixEventWaiter, OutputWaitOnAFullLineEndsOnlyForAnEvent) {
  struct Case {
    const char* name;
    bool regularLook;
    void (*event)(int far);
  };
  const Case cases[] = {
      {"the caller reads", false,
       [](int far) {
         char sink[65536];
         while (recv(far, sink, sizeof sink, MSG_DONTWAIT) > 0) {
         }
       }},
      {"the caller hangs up", false, [](int far) { shutdown(far, SHUT_RDWR); }},
      {"modem lines to look at", true, [](int) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair lineEnds;
    fillUp(lineEnds.near);
    // The keyboard takes no part in a wait for output, as the real one does not.
    QuietParty keyboard;
    DescriptorSource line;
    line.descriptor = lineEnds.near;
    line.regularLook = c.regularLook;
    PosixEventWaiter waiter(keyboard, line);
    std::atomic<bool> eventMade = false;
    std::thread caller([&] {
      std::this_thread::sleep_for(20ms);
      eventMade = true;
      c.event(lineEnds.far);
    });
    const auto started = std::chrono::steady_clock::now();
    waiter.waitForOutput(std::chrono::hours(1));
    const auto waited = std::chrono::steady_clock::now() - started;
    caller.join();
    EXPECT_TRUE(eventMade) << "the wait ended before anything happened";
    EXPECT_EQ(line.outputQueries, 1) << "one sleep, not a loop of looks";
    if (c.regularLook) {
      EXPECT_GE(waited, PosixEventWaiter::kRegularLookTicks * kPollTick) << "ended before its look";
    } else {
      // Room or the hang-up: the descriptor tells, without waiting for the event.
      pollfd watched{lineEnds.near, POLLOUT, 0};
      EXPECT_EQ(poll(&watched, 1, 0), 1);
    }
  }
}

// Whoever is on the other side must not wait for gathered bytes while the program
// sleeps: every kind of wait hands them over first; a wait that does not sleep (a key
// already buffered) has no need to.
TEST(PosixEventWaiter, EveryWaitThatSleepsFlushesGatheredOutputFirst) {
  struct Case {
    const char* name;
    void (*wait)(PosixEventWaiter&);
    bool keyBuffered;
    int flushes;
  };
  const std::vector<Case> cases{
      {"input wait", [](PosixEventWaiter& w) { w.waitForInputTicks(1); }, false, 1},
      {"input wait, key buffered", [](PosixEventWaiter& w) { w.waitForInputTicks(1); }, true, 0},
      {"output wait", [](PosixEventWaiter& w) { w.waitForOutput(1s); }, false, 1},
      {"one-second pause", [](PosixEventWaiter& w) { w.waitSecondsOrLocalKey(0); }, false, 1},
      {"page step", [](PosixEventWaiter& w) { w.waitPageStep(); }, false, 1},
      {"page step, key buffered", [](PosixEventWaiter& w) { w.waitPageStep(); }, true, 0},
  };
  for (const Case& c : cases) {
    DescriptorSource keyboard;
    DescriptorSource line;
    keyboard.buffered = c.keyBuffered;
    PosixEventWaiter waiter(keyboard, line);
    CountingFlusher console;
    CountingFlusher uarts;
    waiter.addParty(uarts);
    waiter.addParty(console);
    c.wait(waiter);
    EXPECT_EQ(uarts.flushes, c.flushes) << c.name;
    EXPECT_EQ(console.flushes, c.flushes) << c.name;
  }
}

// The whole path of a screen: bytes written to the transmitter one at a time reach a
// real line, and leave it in one write when the program next waits. A socket of
// packets keeps the boundary of each write.
TEST(PosixEventWaiter, ScreenWrittenByteByByteLeavesInOneWriteAtTheNextWait) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  const int peer = ends[0];
  testing::FakeProcess process;
  uart::ComPortBus uarts(
      [&](int comPort) {
        return line::openLinePort(
            comPort, openSerialLine(LineSpec{LineSpec::Kind::Descriptor, {}, ends[1]}, false));
      },
      process);
  DescriptorSource keyboard;
  PosixEventWaiter waiter(keyboard, uarts);

  const std::string screen = "\x1b[2J\r\nMenu\r\n[P]lay  [Q]uit\r\n";
  for (char byte : screen) {
    ASSERT_NE(uarts.readPort(uart::kCom1Base + uart::kLineStatus) & uart::kLsrTransmitterEmpty, 0);
    uarts.writePort(uart::kCom1Base + uart::kTransmitHolding, static_cast<std::uint8_t>(byte));
  }
  EXPECT_FALSE(readable(peer)) << "handed over before the wait";
  waiter.waitForInputTicks(1);

  char message[256];
  const ssize_t count = recv(peer, message, sizeof message, MSG_DONTWAIT);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(message, static_cast<std::size_t>(count)), screen);
  EXPECT_FALSE(readable(peer)) << "more than one write";
  close(peer);
}

TEST(TickSchedule, CountsTheTicksPassedAndGoesOnFromTheLastOfThem) {
  struct Case {
    const char* name;
    std::chrono::milliseconds wokeAt;  // after the start, the first deadline at 10 ms
    std::int32_t passed;
    std::chrono::milliseconds nextDeadline;
  };
  const Case cases[] = {
      {"woken before the first tick", 4ms, 0, 10ms},
      {"on the first tick", 10ms, 1, 20ms},
      {"between ticks", 57ms, 5, 60ms},
      {"slept them all", 1000ms, 100, 1010ms},
      {"late past them all: no more than were asked", 1234ms, 100, 1244ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickSchedule ticks{10ms};
    const TimePoint start = TimePoint{} + 1h;
    ASSERT_EQ(ticks.nextAfter(start) - start, 10ms);
    EXPECT_EQ(ticks.passedBy(start + c.wokeAt, 100), c.passed);
    EXPECT_EQ(ticks.nextAfter(start + c.wokeAt) - start, c.nextDeadline);
  }
}

TEST(PosixEventWaiter, LongInputWaitSleepsItsTicksUnlessASourceNeedsARegularLook) {
  struct Case {
    const char* name;
    bool regularLook;
    std::int32_t asked;
    std::int32_t passed;
  };
  const Case cases[] = {
      {"nothing comes", false, 5, 5},
      {"a carrier that only a look shows", true, 1000, PosixEventWaiter::kRegularLookTicks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair quiet;
    DescriptorSource keyboard, line;
    line.descriptor = quiet.near;
    line.regularLook = c.regularLook;
    PosixEventWaiter waiter(keyboard, line);
    EXPECT_EQ(waiter.waitForInputTicks(c.asked), c.passed);
  }
}

// The flush before the sleep is where a caller who has gone is often found (a write
// on a pipe or socket whose reader left): the wait ends at once so that the program
// sees the line gone, instead of sleeping to its deadline with nothing left to wake it.
TEST(PosixEventWaiter, InputWaitEndsAtOnceWhenItsFlushFindsTheLineGone) {
  SocketPair lineEnds;
  DescriptorSource keyboard, line;
  line.descriptor = lineEnds.near;
  line.hangsUpWhenFlushed = true;
  PosixEventWaiter waiter(keyboard, line);
  EXPECT_EQ(waiter.waitForInputTicks(100), 0);
}

TEST(PosixEventWaiter, InputWaitOfManyTicksEndsOnAKey) {
  SocketPair lineEnds;
  DescriptorSource keyboard, line;
  line.descriptor = lineEnds.near;
  PosixEventWaiter waiter(keyboard, line);
  std::thread caller([&] {
    std::this_thread::sleep_for(30ms);
    (void)write(lineEnds.far, "k", 1);
  });
  // An hour of ticks: a key that failed to end it would hold the test.
  const std::int32_t passed = waiter.waitForInputTicks(360000);
  caller.join();
  EXPECT_LT(passed, 360000);
  EXPECT_TRUE(readable(lineEnds.near));
}

// SIGHUP is blocked outside the sleeps: one that came just before a long sleep is let
// in by it and ends it at once.
TEST(PosixEventWaiter, HangupSignalledBeforeTheSleepEndsIt) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(5);  // a sleep that SIGHUP did not end is killed by the alarm
    installSignalHandlers();
    raise(SIGHUP);
    DescriptorSource keyboard, line;
    PosixEventWaiter waiter(keyboard, line);
    const std::int32_t passed = waiter.waitForInputTicks(360000);
    _exit(hangupSignalled() && passed < 360000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the sleep was not ended";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// So is SIGCONT: a continue that came just before a long sleep ends it, and the poll
// after the wait sees it (the status line is drawn again at once, not at the next key).
// One handled before the sleep would be seen only when the sleep ends.
TEST(PosixEventWaiter, ContinueSignalledBeforeTheSleepEndsIt) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(5);  // a sleep that SIGCONT did not end is killed by the alarm
    installSignalHandlers();
    raise(SIGCONT);
    const bool seenBeforeTheWait = continuedSinceAsked();
    DescriptorSource keyboard, line;
    PosixEventWaiter waiter(keyboard, line);
    const std::int32_t passed = waiter.waitForInputTicks(360000);
    _exit(!seenBeforeTheWait && continuedSinceAsked() && passed < 360000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the sleep was not ended";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixEventWaiter, InputWaitEndsOnABytePendingOnEitherSourceAndLeavesItThere) {
  for (bool onLine : {true, false}) {
    SCOPED_TRACE(onLine ? "caller's line" : "local keyboard");
    SocketPair keyboardEnds, lineEnds;
    DescriptorSource keyboard, line;
    keyboard.descriptor = keyboardEnds.near;
    line.descriptor = lineEnds.near;
    PosixEventWaiter waiter(keyboard, line);
    int sender = onLine ? lineEnds.far : keyboardEnds.far;
    ASSERT_EQ(write(sender, "k", 1), 1);

    waiter.waitForInputTicks(1);
    EXPECT_TRUE(readable(onLine ? lineEnds.near : keyboardEnds.near));
  }
}

TEST(PosixEventWaiter, InputWaitReturnsOnTicksWithNothingToWatch) {
  SocketPair quiet;
  DescriptorSource keyboard, line;
  line.descriptor = quiet.near;
  PosixEventWaiter waiter(keyboard, line);
  for (int tick = 0; tick < 3; ++tick) waiter.waitForInputTicks(1);
  line.descriptor = -1;
  for (int tick = 0; tick < 3; ++tick) waiter.waitForInputTicks(1);
  // Each wait takes the line's present descriptor, and once more after its flush while
  // the line is open (the flush may find it gone): a line that has hung up gives -1.
  EXPECT_EQ(line.descriptorQueries, 3 * 2 + 3);
}

TEST(PosixEventWaiter, OutputWaitEndsWhenTheLineTakesAByte) {
  SocketPair lineEnds;
  DescriptorSource keyboard, line;
  line.descriptor = lineEnds.near;
  PosixEventWaiter waiter(keyboard, line);
  waiter.waitForOutput(1s);
  line.descriptor = -1;
  waiter.waitForOutput(1s);
  EXPECT_EQ(line.outputQueries, 2);
  EXPECT_EQ(line.descriptorQueries, 0) << "an output wait does not watch for input";
  EXPECT_FALSE(readable(lineEnds.far)) << "nothing may be written by a wait";
}

// The waits below are an hour long: if a key failed to end one, the test would not
// come back (and the test run's time limit would report it).
constexpr int kAnHour = 3600;

TEST(PosixEventWaiter, SecondsWaitEndsOnALocalKeyThatArrivesMeanwhile) {
  SocketPair keyboardEnds;
  DescriptorSource keyboard, line;
  keyboard.descriptor = keyboardEnds.near;
  PosixEventWaiter waiter(keyboard, line);
  std::thread typist([&] {
    std::this_thread::sleep_for(20ms);
    (void)write(keyboardEnds.far, " ", 1);
  });
  waiter.waitSecondsOrLocalKey(kAnHour);
  typist.join();
  EXPECT_TRUE(readable(keyboardEnds.near)) << "the key stays there to be read";
}

TEST(PosixEventWaiter, SecondsWaitEndsAtOnceOnABufferedKey) {
  DescriptorSource keyboard, line;
  keyboard.buffered = true;
  PosixEventWaiter waiter(keyboard, line);
  waiter.waitSecondsOrLocalKey(kAnHour);
  waiter.waitPageStep();
  EXPECT_EQ(keyboard.descriptorQueries, 0) << "nothing to sleep on while a key waits";
}

TEST(PosixEventWaiter, HungUpDescriptorDoesNotWakeEveryWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[1]);  // the terminal has gone: the read end reports POLLHUP for ever
  DescriptorSource keyboard, line;
  keyboard.descriptor = ends[0];
  PosixEventWaiter waiter(keyboard, line);
  waiter.waitSecondsOrLocalKey(1);
  // Once to find the hang-up, once to sleep out the second; a spinning wait would
  // come back for the descriptor thousands of times.
  EXPECT_LE(keyboard.descriptorQueries, 3);
  close(ends[0]);
}

TEST(PosixEventWaiter, PageStepEndsOnAKeyAndOtherwiseOnItsStep) {
  SocketPair keyboardEnds;
  DescriptorSource keyboard, line;
  keyboard.descriptor = keyboardEnds.near;
  PosixEventWaiter waiter(keyboard, line);
  for (int step = 0; step < 3; ++step) waiter.waitPageStep();
  ASSERT_EQ(write(keyboardEnds.far, " ", 1), 1);
  waiter.waitPageStep();
  EXPECT_TRUE(readable(keyboardEnds.near));
}

// The whole path of a caller's key: the UART has just found the line empty, the key
// arrives, the wait wakes, and the very next poll of the line status must show it.
TEST(PosixEventWaiter, KeyThatWakesTheWaitIsSeenAtTheNextPoll) {
  SocketPair lineEnds;
  int lineDescriptor = lineEnds.near;
  lineEnds.near = -1;  // the line owns it now
  testing::FakeProcess process;
  uart::ComPortBus uarts(
      [&](int comPort) {
        return line::openLinePort(
            comPort,
            openSerialLine(LineSpec{LineSpec::Kind::Descriptor, {}, lineDescriptor}, false));
      },
      process);
  DescriptorSource keyboard;
  PosixEventWaiter waiter(keyboard, uarts);
  const std::uint16_t lineStatus = uart::kCom1Base + uart::kLineStatus;

  EXPECT_EQ(uarts.readPort(lineStatus) & uart::kLsrDataReady, 0);
  ASSERT_EQ(write(lineEnds.far, "Q", 1), 1);
  waiter.waitForInputTicks(1);
  EXPECT_NE(uarts.readPort(lineStatus) & uart::kLsrDataReady, 0);
  EXPECT_EQ(uarts.readPort(uart::kCom1Base + uart::kReceiveBuffer), 'Q');
}

}  // namespace
}  // namespace gax::platform
