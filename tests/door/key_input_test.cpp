/*
 * Checks how the door reads keys from two sources, the caller's line and the local keyboard:
 * single polls, timed waits, the pause during output and the key prompt. A test picks a remote or
 * local session on a TestDoor, scripts input, makes the call, then checks the key, the session
 * state, the bytes sent and the counts kept by the doubles. Time is simulated: sleeping moves the
 * fake clock in 10 ms ticks, and an action given to waiter.at(n) runs at tick n. Such actions are
 * set up before the call under test, which returns only when its wait is over.
 */
#include "door/key_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "door/end_program.h"
#include "door/output.h"
#include "doubles/test_door.h"
#include "platform/keyboard.h"

namespace gax::door {
namespace {

using testing::ProgramExit;
using testing::TestDoor;

constexpr std::uint8_t kScanF2 = 60;
constexpr std::uint8_t kScanF5 = 63;
constexpr std::uint8_t kUnknownKeyScan = 0;
constexpr long kIdlePolls = kIdleLimit + 1;  // the most polls one wait makes
// A wait that sees nothing sleeps between its polls: kIdlePolls polls are 10 ms apart.
constexpr long kIdleTicks = kIdlePolls - 1;

// The keyboard count of 0 after the first poll shows that a byte from the line ends the poll
// before the keyboard is looked at, so the waiting 'k' is untouched and comes with the second
// poll.
TEST(PollKey, CallerByteComesBeforeAWaitingLocalKey) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("r");
  t.keyboard.pushText("k");

  EXPECT_EQ(pollKey(t.door), 'r');
  EXPECT_EQ(t.keyboard.reads(), 0);
  EXPECT_EQ(pollKey(t.door), 'k');
  EXPECT_EQ(pollKey(t.door), kNoKey);
}

// A poll that finds nothing returns without sleeping. The 10 ms between polls belong to the waits
// built on pollKey, which is why the waiter's count stays 0 here.
TEST(PollKey, EmptyRemotePollReadsTheLineStatusAHundredTimesThenTheKeyboardOnce) {
  TestDoor t;
  t.remote();
  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(t.uart.lineStatusReads(), platform::uart::kLineStatusReadsPerPoll);
  EXPECT_EQ(t.keyboard.reads(), 1);
  EXPECT_EQ(t.waiter.waits(), 0);
}

// Keys are ints in 0 to 255. Byte 0xE9 has to come back as 233, not as the -23 that a signed char
// would give, and control bytes get no special treatment in a poll.
TEST(PollKey, EveryByteFromTheLinePassesUnchanged) {
  TestDoor t;
  t.remote();
  std::string bytes;
  for (int value = 0; value <= 255; ++value) bytes += static_cast<char>(value);
  t.uart.pushInput(bytes);

  std::vector<int> keys;
  for (int i = 0; i <= 255; ++i) keys.push_back(pollKey(t.door));

  for (int value = 0; value <= 255; ++value) EXPECT_EQ(keys[value], value);
  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_TRUE(t.door.session.online);
}

TEST(PollKey, LocalCharactersAsTyped) {
  TestDoor t;
  t.local();
  const std::vector<int> typed{
      platform::kEnterKey, platform::kBackspaceKey, platform::kEscapeKey, 'a', 'Q', 0xE9};
  for (int key : typed) t.keyboard.pushText(std::string(1, static_cast<char>(key)));
  for (int key : typed) EXPECT_EQ(pollKey(t.door), key);
}

// The carrier is checked before either source is read. On a loss the poll also lowers DTR and
// stops there, leaving the 'x' on the line and the 'k' in the keyboard.
TEST(PollKey, LostCarrierGivesNoKeyAndReadsNothing) {
  TestDoor t;
  t.remote();
  t.uart.dropCarrier();
  t.uart.pushInput("x");
  t.keyboard.pushText("k");

  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_FALSE(t.door.session.online);
  EXPECT_FALSE(t.uart.dtr());
  EXPECT_EQ(t.uart.pendingInput(), 1u);
  EXPECT_EQ(t.keyboard.reads(), 0);
}

// The session starts with 60 minutes; F3 adds one and F4 takes one away. Neither ends the poll,
// which goes on to the next key: F3, F3, 'x' gives 'x' from a single call, with 62 minutes and two
// redraws.
TEST(PollKey, SysopMinuteKeysRedrawTheStatusLineAndReadOn) {
  struct Case {
    const char* name;
    std::vector<platform::LocalKey> keys;
    int allowed;
    int result;
    int redraws;
  };
  using platform::LocalKey;
  const Case cases[] = {
      {"F3 alone", {LocalKey::function(platform::kScanF3)}, 61, kNoKey, 1},
      {"F4 alone", {LocalKey::function(platform::kScanF4)}, 59, kNoKey, 1},
      {"F3 twice then a key",
       {LocalKey::function(platform::kScanF3), LocalKey::function(platform::kScanF3),
        LocalKey::character('x')},
       62,
       'x',
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    for (const LocalKey& key : c.keys) {
      if (key.kind == LocalKey::Kind::Function)
        t.keyboard.pushFunction(key.code);
      else
        t.keyboard.pushText(std::string(1, static_cast<char>(key.code)));
    }

    EXPECT_EQ(pollKey(t.door), c.result);
    EXPECT_EQ(t.door.session.minutesAllowed, c.allowed);
    // No time has passed on the fake clock, so the minutes left equal the minutes allowed, and
    // both must follow the key at once.
    EXPECT_EQ(t.door.session.minutesRemaining, c.allowed);
    const std::string& log = t.screen.log();
    int redraws = 0;
    // A redraw is counted by its cursor move to 24,1 in the screen log. The search goes on one
    // character past each hit, so that none is counted twice.
    for (auto at = log.find("[cursor 24,1]"); at != std::string::npos;
         at = log.find("[cursor 24,1]", at + 1)) {
      ++redraws;
    }
    EXPECT_EQ(redraws, c.redraws);
    EXPECT_NE(log.find("MaxTime/Left:  " + std::to_string(c.allowed)), std::string::npos);
    // The status line is for the local screen alone; a redraw must put nothing on the caller's
    // line.
    EXPECT_EQ(t.uart.sent(), "");
  }
}

// Unlike F3 and F4, the hang-up key ends the poll, so 'k' is still waiting. It only clears the
// online flag, and the next poll sets that flag again from the carrier. Code that has to act on a
// hang-up must therefore look at the flag before it polls again.
TEST(PollKey, HangUpKeyLastsUntilTheNextCarrierCheck) {
  TestDoor t;
  t.remote();
  t.keyboard.pushFunction(platform::kScanF10);
  t.keyboard.pushText("k");

  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_FALSE(t.door.session.online);
  EXPECT_FALSE(t.keyboard.empty());

  EXPECT_EQ(pollKey(t.door), 'k');  // the carrier is still there
  EXPECT_TRUE(t.door.session.online);
}

// Keys without a task are skipped inside one poll, so the first call already gives 'k'. They
// change neither the minutes nor the screen.
TEST(PollKey, OtherFunctionKeysAndAltKeysAreReadPast) {
  TestDoor t;
  t.remote();
  t.keyboard.pushFunction(kScanF2);
  t.keyboard.pushFunction(kScanF5);
  t.keyboard.pushFunction(kUnknownKeyScan);  // Alt and a key
  t.keyboard.pushText("k");

  EXPECT_EQ(pollKey(t.door), 'k');
  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_TRUE(t.door.session.online);
  EXPECT_EQ(t.door.session.minutesAllowed, 60);
  EXPECT_EQ(t.screen.log(), "");
  EXPECT_EQ(t.console.output(), "");
}

TEST(PollKey, TimeExpiredOnlyBelowZeroMinutes) {
  using std::chrono::minutes;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    int startSecondOfMinute;
    nanoseconds sinceStart;
    bool expires;
  };
  // Used minutes are the minute boundaries passed since the start, and time is up when allowed
  // minus used falls below 0. Started at second 45, 60 min 14 s later is 45 + 3614 = 3659 s, or 60
  // minutes used and 0 left; one second more makes 3660 s, 61 used and -1 left.
  const Case cases[] = {
      {"60 minutes used of 60", 0, minutes(60), false},
      {"the moment before the 61st minute", 0, minutes(61) - nanoseconds(1), false},
      {"61 minutes used of 60", 0, minutes(61), true},
      // Started at hh:mm:45: the minutes turn with the wall clock's, 15 s after the start.
      {"started late in a minute, just before", 45, minutes(60) + seconds(14), false},
      {"started late in a minute, its boundary", 45, minutes(60) + seconds(15), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    t.door.session.minutesAllowed = 60;
    t.clock.setTime(23, 59, c.startSecondOfMinute);
    // This has to come after setTime, because the second of the minute at which the session starts
    // decides where its minutes turn.
    startSessionClock(t.door);
    t.clock.advanceMonotonic(c.sinceStart);
    t.uart.pushInput("k");

    if (c.expires) {
      // The time is checked before input is read, so the 'k' stays on the line. The message goes
      // to both sides, and DTR is still up when the program ends.
      EXPECT_THROW(pollKey(t.door), ProgramExit);
      EXPECT_EQ(t.uart.sent(), "\r\nTime Expired.\r\n");
      EXPECT_EQ(t.console.output(), "\r\nTime Expired.\r\n");
      EXPECT_TRUE(t.uart.dtr());
      EXPECT_EQ(t.uart.pendingInput(), 1u);
    } else {
      EXPECT_EQ(pollKey(t.door), 'k');
      EXPECT_EQ(t.console.output(), "");
    }
  }
}

// With 1 minute allowed and 1 used, 0 are left and the first poll goes through. F4 then makes it
// -1, but the poll that handles the key still returns normally; the expiry is found by the check
// at the start of the next one.
TEST(PollKey, TakingMinutesAwayEndsTheSessionAtTheNextPoll) {
  TestDoor t;
  t.remote();
  t.door.session.minutesAllowed = 1;
  t.clock.advanceMonotonic(std::chrono::minutes(1));
  t.keyboard.pushFunction(platform::kScanF4);

  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(t.door.session.minutesRemaining, -1);
  EXPECT_THROW(pollKey(t.door), ProgramExit);
  EXPECT_EQ(t.console.output(), "\r\nTime Expired.\r\n");
}

// The key arrives during the fifth tick, so five empty polls are followed by a sixth that finds
// it. Equal counts for input waits and all waits show that nothing else slept, and the give-up
// action must not run when a key comes.
TEST(IdleWait, ReturnsTheKeySleepingOncePerEmptyPoll) {
  TestDoor t;
  t.remote();
  t.waiter.at(5, [&] { t.uart.pushInput("y"); });
  int giveUps = 0;

  EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), 'y');
  EXPECT_EQ(giveUps, 0);
  EXPECT_EQ(t.waiter.inputWaits(), 5);
  EXPECT_EQ(t.waiter.waits(), 5);
}

// Nothing comes: the wait sleeps through the ticks in one go and counts each of them
// as a poll, so that it gives up after the same time as a poll every 10 ms would.
TEST(IdleWait, SleepsThroughTheTicksAndCountsThemAsPolls) {
  // Two different limits show that the wait takes its limit from the session and not from the
  // constant.
  for (std::int16_t limit : {std::int16_t{1000}, kIdleLimit}) {
    SCOPED_TRACE(limit);
    TestDoor t;
    t.local();
    t.door.session.idleLimit = limit;
    int giveUps = 0;

    EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), kNoKey);
    EXPECT_EQ(giveUps, 1);
    EXPECT_EQ(t.waiter.sleepsAsked(), std::vector<std::int32_t>{limit});
    EXPECT_EQ(t.waiter.inputWaits(), limit);
    // The fake monotonic clock starts at its epoch, so its reading is the time elapsed: a limit of
    // 1000 takes 10 s.
    EXPECT_EQ(t.clock.monotonicNow() - std::chrono::steady_clock::time_point{},
              std::chrono::milliseconds(10) * limit);
    EXPECT_EQ(t.keyboard.reads(), 2) << "one poll before the sleep, one after it";
  }
}

// Poll kIdlePolls, after kIdleTicks ticks, is the last; the one after it never comes.
// A waiter that wakes with nothing come at the tick before the key makes the wait check
// its limit with the count of polls standing at limit - 1, limit and limit + 1.
TEST(IdleWait, GivesUpAtTheFirstPollPastTheLimitExactly) {
  // inputWaits is the number of ticks slept when the wait returns. A key due at kIdleTicks + 1
  // never gets typed, as the wait has ended one tick earlier; hence kNoKey with a count of
  // kIdleTicks.
  struct Case {
    long keyAfterTick;
    bool wokeTheTickBefore;
    int key;
    long inputWaits;
  };
  const Case cases[] = {
      {kIdleTicks, false, 'z', kIdleTicks},        {kIdleTicks + 1, false, kNoKey, kIdleTicks},
      {kIdleTicks - 1, true, 'z', kIdleTicks - 1}, {kIdleTicks, true, 'z', kIdleTicks},
      {kIdleTicks + 1, true, kNoKey, kIdleTicks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keyAfterTick) + (c.wokeTheTickBefore ? " after a wake" : ""));
    TestDoor t;
    t.local();
    if (c.wokeTheTickBefore) t.waiter.wakeAt(c.keyAfterTick - 1);
    t.waiter.at(c.keyAfterTick, [&] { t.keyboard.pushText("z"); });
    int giveUps = 0;
    EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), c.key);
    EXPECT_EQ(giveUps, c.key == kNoKey ? 1 : 0);
    EXPECT_EQ(t.waiter.inputWaits(), c.inputWaits);
  }
}

// Each wait sleeps until the next thing due and no further: the warning, the poll that
// gives up, the minute at which the caller's time runs out.
TEST(WaitForKey, SleepsUntilTheNextThingDue) {
  constexpr std::int32_t kHalf = kIdleLimit / 2;
  struct Case {
    const char* name;
    bool local;
    std::int16_t minutesAllowed;
    WaitPolicy policy;
    std::vector<std::int32_t> sleeps;
    bool timeExpires;  // otherwise the wait times out
  };
  // The warning belongs to poll kHalf, which has kHalf - 1 ticks before it; the second sleep
  // covers the rest, so the two add up to kIdleLimit. In the third case 15999 + 2001 = 18000
  // ticks, which is 180 s. The local case has one minute allowed, so it ends at the second
  // boundary: 120 s, or 12000 ticks.
  const Case cases[] = {
      {"idle", false, 60, {kIdleLimit, kNoWarning, true}, {kIdleLimit}, false},
      {"warned", false, 60, {kIdleLimit, kHalf, true}, {kHalf - 1, kIdleLimit - kHalf + 1}, false},
      // Two minutes of time left: it runs out at the third minute boundary, 180 s on.
      {"time runs out first", false, 2, {kIdleLimit, kHalf, true}, {kHalf - 1, 2001}, true},
      {"a local wait that is not timed", true, 1, {kIdleLimit, kHalf, false}, {12000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    if (c.local) {
      t.local();
    } else {
      t.remote();
    }
    t.door.session.minutesAllowed = c.minutesAllowed;
    bool expired = false;
    // A wait in which the session time runs out does not return; the end of the program reaches
    // the test as ProgramExit. The flag tells that ending from a normal time-out.
    try {
      EXPECT_EQ(waitForKey(t.door, c.policy).end, WaitEnd::TimedOut);
    } catch (const ProgramExit&) {
      expired = true;
    }
    EXPECT_EQ(expired, c.timeExpires);
    EXPECT_EQ(t.waiter.sleepsAsked(), c.sleeps);
    if (expired) {
      // The idle warning may already be on the console, so the message is only required to be the
      // last thing there.
      EXPECT_EQ(t.console.output().find("Time Expired."),
                t.console.output().size() - std::string_view("Time Expired.\r\n").size());
      EXPECT_EQ(t.clock.monotonicNow() - std::chrono::steady_clock::time_point{},
                std::chrono::minutes(c.minutesAllowed + 1));
    }
  }
}

// The flag is cleared while the carrier is still up. The wait must look at the flag before its
// first poll, since a poll would read the carrier and put the session back online.
TEST(IdleWait, OfflineLineGivesUpWithoutPolling) {
  TestDoor t;
  t.remote();
  t.door.session.online = false;
  int giveUps = 0;
  EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), kNoKey);
  EXPECT_EQ(giveUps, 1);
  EXPECT_EQ(t.uart.accessCount(), 0);
  EXPECT_EQ(t.keyboard.reads(), 0);
}

TEST(IdleWait, HangUpKeyInTheMenuWaitDropsDtrAndEndsSilently) {
  TestDoor t;
  t.remote();
  t.waiter.at(3, [&] { t.keyboard.pushFunction(platform::kScanF10); });
  // DTR goes down first because endProgram does not come back: here it throws, and the exception
  // passes out through idleWait.
  const auto hangUpAndEnd = [&] {
    setDtr(t.door, false);
    endProgram(t.door);
  };

  EXPECT_THROW(idleWait(t.door, hangUpAndEnd), ProgramExit);
  EXPECT_FALSE(t.uart.dtr());
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.console.output(), "");
  EXPECT_EQ(t.waiter.waits(), 3);
}

// Keys typed ahead ("A1B2" in one packet) are kept for the next read; a listing drops
// them, so that an early key does not answer the prompt after it.
TEST(PauseCheck, OtherKeyIsKeptForTheNextReadUnlessDropped) {
  struct Case {
    const char* name;
    void (*check)(DoorContext&);
    std::size_t leftOnLine;
    std::vector<int> readAfter;
  };
  const Case cases[] = {
      {"kept", pauseCheck, 1, {'x', 'y', kNoKey}},
      {"dropped", pauseCheckDroppingKeys, 0, {kNoKey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    t.uart.pushInput("xy");
    c.check(t.door);
    c.check(t.door);  // a kept key stays kept: the key behind it waits on the line
    // When keys are kept, the first check takes 'x' and the second leaves 'y' alone, so 1 byte
    // remains. When they are dropped, each check removes one key, so 0 remain.
    EXPECT_EQ(t.uart.pendingInput(), c.leftOnLine);
    EXPECT_EQ(t.waiter.waits(), 0);
    std::vector<int> read;
    for (std::size_t n = 0; n < c.readAfter.size(); ++n) read.push_back(pollKey(t.door));
    EXPECT_EQ(read, c.readAfter);
  }
}

// In a local session the sysop's terminal is the line: when it goes, the session is
// offline at once. With a caller on a line of their own, only the sysop's side has gone.
TEST(WaitForKey, LocalTerminalGoneIsALostCarrierOnlyInALocalSession) {
  struct Case {
    const char* name;
    bool local;
    bool keyboardGone;
    bool consoleGone;
    bool online;
  };
  const Case cases[] = {
      {"local, keyboard at its end", true, true, false, false},
      {"local, console gone", true, false, true, false},
      {"caller on its own line, both gone", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    if (c.local) {
      t.local();
    } else {
      t.remote();
    }
    t.waiter.at(500, [&] {
      t.keyboard.gone = c.keyboardGone;
      t.console.gone = c.consoleGone;
    });
    // This key matters only to the case with a caller: that wait goes on past the loss at tick 500
    // and ends with the key at tick 1000. The local waits are over by then.
    t.waiter.at(1000, [&] { t.uart.pushInput("k"); });
    const WaitResult result = waitForKey(t.door, {kIdleLimit, kNoWarning, true});
    EXPECT_EQ(t.door.session.online, c.online);
    EXPECT_EQ(result.end, c.online ? WaitEnd::Key : WaitEnd::Offline);
    EXPECT_EQ(t.waiter.inputWaits(), c.online ? 1000 : 500) << "no sleep after the loss";
  }
}

// A kept key lives in the door and no longer on the line, so it has to be discarded separately.
// The poll made while the carrier is down notices the loss and forgets 'x'.
TEST(PauseCheck, KeptKeyIsGoneWithTheCarrier) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("x");
  pauseCheck(t.door);
  t.uart.dropCarrier();
  EXPECT_EQ(pollKey(t.door), kNoKey);
  t.uart.raiseCarrier();
  EXPECT_EQ(pollKey(t.door), kNoKey) << "a key of a caller who has gone is nobody's";
}

// Byte 0x13 is Ctrl-S. The key that ends the pause is used up by it, unlike an ordinary key met by
// pauseCheck, which is kept for the next read.
TEST(PauseCheck, CtrlSHoldsUntilAnyKeyWhichIsDropped) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("\x13");
  t.waiter.at(10, [&] { t.uart.pushInput("k"); });

  pauseCheck(t.door);

  EXPECT_EQ(t.waiter.inputWaits(), 10);
  EXPECT_EQ(t.uart.pendingInput(), 0u);
  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(t.uart.sent(), "");
}

TEST(PauseCheck, RemotePauseBeepsAtHalfAndResumesAfterTheLimit) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("\x13");
  const long half = kIdleLimit / 2;
  // The starting text cannot pass for an empty line, so the check below also fails if the action
  // never ran.
  std::string sentBeforeHalf = "unset";
  std::string sentAtHalf;
  // The warning is sent by poll number half, which follows tick half - 1. The action at that tick
  // runs before the poll and sees nothing sent; the one a tick later sees the warning.
  t.waiter.at(half - 1, [&] { sentBeforeHalf = t.uart.sent(); });
  t.waiter.at(half, [&] { sentAtHalf = t.uart.sent(); });

  pauseCheck(t.door);

  EXPECT_EQ(sentBeforeHalf, "");
  EXPECT_EQ(sentAtHalf, kIdleWarning);
  EXPECT_EQ(t.uart.sent(), kIdleWarning);
  EXPECT_EQ(t.console.output(), kIdleWarning);
  // kIdlePolls polls in the pause, with a sleep between each two of them.
  EXPECT_EQ(t.waiter.inputWaits(), kIdlePolls - 1);
  EXPECT_TRUE(t.door.session.online);
  EXPECT_TRUE(t.uart.dtr());
}

TEST(PauseCheck, LocalPauseWaitsForEverWithoutBeeping) {
  // Past the idle limit and also past the largest int16_t, 32767, so a limit still applied to
  // local pauses would show. It stands for 400 s, well inside the session's 60 minutes.
  constexpr long kLongAfterTheLimit = 40000;
  TestDoor t;
  t.local();
  t.keyboard.pushText("\x13");
  t.waiter.at(kLongAfterTheLimit, [&] { t.keyboard.pushText("k"); });

  pauseCheck(t.door);

  EXPECT_EQ(t.waiter.inputWaits(), kLongAfterTheLimit);
  EXPECT_EQ(t.console.output(), "");
  EXPECT_TRUE(t.keyboard.empty());
}

// The wait ends at the tick in which the carrier drops, without a further sleep, and pauseCheck
// returns normally with the session offline.
TEST(PauseCheck, LostCarrierEndsThePause) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("\x13");
  t.waiter.at(3, [&] { t.uart.dropCarrier(); });
  pauseCheck(t.door);
  EXPECT_EQ(t.waiter.waits(), 3);
  EXPECT_FALSE(t.door.session.online);
}

TEST(PressAnyKey, PromptThenAnyKeyIsDropped) {
  TestDoor t;
  t.remote();
  t.waiter.at(2, [&] { t.uart.pushInput("z"); });
  pressAnyKey(t.door);
  EXPECT_EQ(t.uart.sent(), "<Press Any KEY> ");
  EXPECT_EQ(t.console.output(), "<Press Any KEY> ");
  EXPECT_EQ(t.uart.pendingInput(), 0u);
}

// After pauseCheck the 'x' is held by the door and the line is empty, so clearing the line alone
// would let the old key answer the prompt.
TEST(PressAnyKey, KeyKeptFromTheOutputBeforeDoesNotAnswerIt) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("x");
  pauseCheck(t.door);  // the last line of a game's result
  t.waiter.at(7, [&] { t.uart.pushInput("z"); });
  pressAnyKey(t.door);
  EXPECT_EQ(t.waiter.inputWaits(), 7) << "the prompt waited for the key after it";
  EXPECT_EQ(pollKey(t.door), kNoKey);
}

// Every kind of key that can wait when the prompt goes up: none may answer it.
TEST(PressAnyKey, EveryKeyTypedBeforeThePromptIsDropped) {
  struct Case {
    const char* name;
    std::function<void(TestDoor&)> typeAhead;
  };
  const std::vector<Case> cases{
      {"caller's keys waiting", [](TestDoor& t) { t.uart.pushInput("qxy"); }},
      {"a kept key and more behind it",
       [](TestDoor& t) {
         t.uart.pushInput("xyz");
         // Moves 'x' into the door's keeping and leaves "yz" on the line, so both places hold old
         // keys when the prompt goes up.
         pauseCheck(t.door);
       }},
      {"sysop's keys", [](TestDoor& t) { t.keyboard.pushText("ab\r"); }},
      {"sysop's Alt-keys before a letter",
       [](TestDoor& t) {
         // A poll reads past these keys. They must not make the clearing stop early, or the 'q'
         // behind them would answer the prompt.
         t.keyboard.pushFunction(kUnknownKeyScan);
         t.keyboard.pushFunction(kUnknownKeyScan);
         t.keyboard.pushText("q");
       }},
      {"both sides",
       [](TestDoor& t) {
         t.uart.pushInput("A1B2");
         t.keyboard.pushText("c");
       }},
      {"a long plain paste", [](TestDoor& t) { t.uart.pushInput(std::string(20000, 'h')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    c.typeAhead(t);
    // The one key that comes after the prompt. Exactly 5 ticks slept means that no earlier key was
    // taken as the answer.
    t.waiter.at(5, [&] { t.uart.pushInput("z"); });
    pressAnyKey(t.door);
    EXPECT_EQ(t.waiter.inputWaits(), 5) << "the prompt waited for the key after it";
    EXPECT_EQ(pollKey(t.door), kNoKey) << "and that key answered it";
    EXPECT_TRUE(t.keyboard.empty());
  }
}

// Clearing old keys still goes through their handling: F3 adds its minute, 'x' is dropped, and F10
// takes the session offline, so the prompt returns without sleeping.
TEST(PressAnyKey, SysopKeysTypedAheadStillAct) {
  TestDoor t;
  t.remote();
  t.keyboard.pushFunction(platform::kScanF3);
  t.keyboard.pushText("x");
  t.keyboard.pushFunction(platform::kScanF10);
  pressAnyKey(t.door);
  EXPECT_EQ(t.door.session.minutesAllowed, 61);
  EXPECT_FALSE(t.door.session.online) << "the hang-up key is no key to drop";
  EXPECT_EQ(t.waiter.inputWaits(), 0);
}

// The clearing of old keys is bounded. The 20000-byte paste above is dropped whole, but 200000
// bytes exceed the bound: one leftover key answers the prompt and others stay on the line.
TEST(PressAnyKey, EndlessFloodCannotHoldThePromptBack) {
  TestDoor t;
  t.remote();
  t.uart.pushInput(std::string(200000, 'q'));
  pressAnyKey(t.door);
  EXPECT_EQ(t.waiter.inputWaits(), 0) << "a flood key answers once the drop's bound is reached";
  EXPECT_GT(t.uart.pendingInput(), 0U);
}

// Running into the idle limit here neither hangs up nor sends a warning: the line has received the
// prompt and nothing else.
TEST(PressAnyKey, IdleCallerJustReturns) {
  TestDoor t;
  t.remote();
  pressAnyKey(t.door);
  EXPECT_EQ(t.uart.sent(), "<Press Any KEY> ");
  EXPECT_EQ(t.waiter.inputWaits(), kIdleTicks);
  EXPECT_TRUE(t.uart.dtr());
}

// A backspace only moves the cursor, so the character is overwritten with a blank and the cursor
// moved back again.
TEST(SendBackspace, BackspaceBlankBackspaceOnBothSides) {
  TestDoor t;
  t.remote();
  sendBackspace(t.door);
  EXPECT_EQ(t.uart.sent(), "\b \b");
  EXPECT_EQ(t.console.output(), "\b \b");
}

}  // namespace
}  // namespace gax::door
