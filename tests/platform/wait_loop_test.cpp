/*
 * Runs the wait loop against a fake clock and a fake kernel, so that no test really sleeps and
 * times can be compared exactly. Each wait asks the parties what they need, sleeps once at most
 * for all of them, and tells them the outcome. The tests set the parties' needs and the kernel's
 * events, then check why the wait ended, how long the sleep was to last and what each party heard.
 */
#include "platform/wait/wait_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/fake_kernel.h"

namespace gax::platform::wait {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeKernel;

// A party that answers what the test sets, and records what it was told.
struct ScriptedParty : WaitParty {
  // The answer stays the same until a test changes need; the loop asks again on each wait, so a
  // change takes effect on the next one.
  Need prepareForWait(Purpose purpose, TimePoint) override {
    purposes.push_back(purpose);
    return need;
  }
  void told(Outcome outcome) override { outcomes.push_back(outcome); }

  Need need;
  std::vector<Purpose> purposes;
  std::vector<Outcome> outcomes;
};

class WaitLoopTest : public ::testing::Test {
 protected:
  WaitLoopTest() {
    clock.advanceMonotonic(1h);
    start = clock.monotonicNow();
    // Watches come in the order of adding: line is watches[0] when both have a descriptor.
    loop.addParty(line);
    loop.addParty(keyboard);
  }

  FakeClock clock;
  FakeKernel kernel{clock};
  // Must stay below clock and kernel, because members are built in order and the loop uses both.
  // Its time comes from the clock that the fake kernel moves on during a sleep.
  WaitLoop loop{kernel, [this] { return clock.monotonicNow(); }};
  ScriptedParty line;
  ScriptedParty keyboard;
  TimePoint start;
};

TEST_F(WaitLoopTest, PartyThatAsksToLookAgainIn50MsIsWokenAt50MsAndNotBefore) {
  // The earlier of the two times wins: 50 ms lies before the deadline at 1 s, so the kernel is
  // asked to sleep only that long.
  keyboard.need = {.descriptor = 5, .events = kReadable, .lookAgainBy = start + 50ms};
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::LookAgain);
  ASSERT_EQ(kernel.sleeps.size(), 1u);
  EXPECT_EQ(kernel.sleeps[0].deadline, start + 50ms);
  EXPECT_EQ(clock.monotonicNow(), start + 50ms);
  EXPECT_EQ(keyboard.outcomes, std::vector<Outcome>{Outcome::Quiet});

  // On the poll grid, a time between two ticks waits for the later one.
  keyboard.need.lookAgainBy = start + 73ms;
  // Ticks fall at 10, 20, 30 ms and so on after start, so 73 ms is moved up to 80 and never down
  // to 70.
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s, TickGrid{start + 10ms, 10ms}),
            Woken::LookAgain);
  EXPECT_EQ(kernel.sleeps.back().deadline, start + 80ms);
}

TEST_F(WaitLoopTest, LookAgainLaterThanTheDeadlineChangesNothing) {
  line.need = {.descriptor = 4, .events = kReadable, .lookAgainBy = start + 5s};
  // The deadline at 1 s comes before 5 s, and the reason given is the deadline, not looking again.
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::Deadline);
  EXPECT_EQ(kernel.sleeps.at(0).deadline, start + 1s);
}

TEST_F(WaitLoopTest, PartyReadyNowEndsTheWaitAtOnceWithoutASleep) {
  line.need = {.descriptor = 4, .events = kReadable};
  // keyboard is asked after line, so line has already given its need when this one cuts the wait
  // short.
  keyboard.need = {.descriptor = 5, .events = kReadable, .readyNow = true};
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::Ready);
  EXPECT_TRUE(kernel.sleeps.empty());
  EXPECT_EQ(clock.monotonicNow(), start);
  EXPECT_TRUE(line.outcomes.empty()) << "no kernel answer to tell";
  EXPECT_EQ(line.purposes, std::vector<Purpose>{Purpose::Input}) << "every party is asked";
}

TEST_F(WaitLoopTest, EveryPartyIsWatchedInOneSleepAndToldItsOwnOutcome) {
  line.need = {.descriptor = 4, .events = kReadable | kPeerClosed};
  keyboard.need = {.descriptor = 5, .events = kReadable};
  kernel.events = {{5, start + 30ms, Outcome::Ready}};
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::Ready);
  ASSERT_EQ(kernel.sleeps.size(), 1u);
  ASSERT_EQ(kernel.sleeps[0].watches.size(), 2u);
  EXPECT_EQ(kernel.sleeps[0].watches[0].descriptor, 4);
  EXPECT_EQ(kernel.sleeps[0].watches[0].events, kReadable | kPeerClosed);
  EXPECT_EQ(clock.monotonicNow(), start + 30ms);
  // line was watched in the same sleep but nothing happened on its descriptor, so it hears Quiet
  // and not the other party's Ready.
  EXPECT_EQ(line.outcomes, std::vector<Outcome>{Outcome::Quiet});
  EXPECT_EQ(keyboard.outcomes, std::vector<Outcome>{Outcome::Ready});
}

TEST_F(WaitLoopTest, GoneDescriptorEndsTheWaitAndIsNotWatchedAgainUntilItChanges) {
  line.need = {.descriptor = 4, .events = kReadable};
  kernel.events = {{4, start + 20ms, Outcome::Gone}};
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::Gone);
  EXPECT_EQ(clock.monotonicNow(), start + 20ms);
  EXPECT_EQ(line.outcomes.back(), Outcome::Gone);

  // The same descriptor again would end every wait at once: it sleeps to the deadline.
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::Deadline);
  // The sleep still takes place, only with nothing to watch, so the wait keeps its full length and
  // does not spin.
  EXPECT_TRUE(kernel.sleeps.back().watches.empty());
  EXPECT_EQ(line.outcomes.back(), Outcome::Unwatched);

  // A new descriptor is watched afresh.
  line.need.descriptor = 7;
  // The wait before ran the clock up to start + 1s. The same deadline again would already be past,
  // and no sleep would be recorded.
  loop.wait(Purpose::Input, start + 2s);
  ASSERT_EQ(kernel.sleeps.back().watches.size(), 1u);
  EXPECT_EQ(kernel.sleeps.back().watches[0].descriptor, 7);
}

TEST_F(WaitLoopTest, SignalEndsTheSleepAndEveryPartyHearsItMayHaveChanged) {
  line.need = {.descriptor = 4, .events = kReadable};
  kernel.signalAt = start + 15ms;
  EXPECT_EQ(loop.wait(Purpose::Input, start + 1s), Woken::Signal);
  EXPECT_EQ(clock.monotonicNow(), start + 15ms);
  EXPECT_EQ(line.outcomes, std::vector<Outcome>{Outcome::Interrupted});
  // keyboard set no need at all, yet it is told too: a signal says nothing about which party it
  // concerns.
  EXPECT_EQ(keyboard.outcomes, std::vector<Outcome>{Outcome::Interrupted});
}

TEST_F(WaitLoopTest, DeadlineAlreadyPastAsksTheKernelNothing) {
  line.need = {.descriptor = 4, .events = kReadable};
  // A deadline equal to the present time counts as past.
  EXPECT_EQ(loop.wait(Purpose::Input, start), Woken::Deadline);
  EXPECT_TRUE(kernel.sleeps.empty());
  // The party still hears an outcome, but Unwatched and not Quiet, since nobody looked at its
  // descriptor.
  EXPECT_EQ(line.outcomes, std::vector<Outcome>{Outcome::Unwatched});
}

TEST_F(WaitLoopTest, OneMorePartyIsOneMoreWatch) {
  ScriptedParty link;
  link.need = {.descriptor = 9, .events = kReadable};
  // The loop refers to link itself, so link has to live through every later wait.
  loop.addParty(link);
  kernel.events = {{9, start + 5ms, Outcome::Ready}};
  EXPECT_EQ(loop.wait(Purpose::Other, start + 1s), Woken::Ready);
  // The purpose given to wait reaches the party unchanged.
  EXPECT_EQ(link.purposes, std::vector<Purpose>{Purpose::Other});
  EXPECT_EQ(link.outcomes, std::vector<Outcome>{Outcome::Ready});
}

}  // namespace
}  // namespace gax::platform::wait
