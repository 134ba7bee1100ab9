#include "door/key_input.h"

#include <gtest/gtest.h>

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
constexpr long kIdlePolls = kIdleLimit + 1;  // the most polls one wait makes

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

TEST(PollKey, EmptyRemotePollReadsTheLineStatusAHundredTimesThenTheKeyboardOnce) {
  TestDoor t;
  t.remote();
  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(t.uart.lineStatusReads(), platform::uart::kLineStatusReadsPerPoll);
  EXPECT_EQ(t.keyboard.reads(), 1);
  EXPECT_EQ(t.waiter.waits(), 0);
}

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
    EXPECT_EQ(t.door.session.minutesRemaining, c.allowed);
    const std::string& log = t.screen.log();
    int redraws = 0;
    for (auto at = log.find("[cursor 24,1]"); at != std::string::npos;
         at = log.find("[cursor 24,1]", at + 1)) {
      ++redraws;
    }
    EXPECT_EQ(redraws, c.redraws);
    EXPECT_NE(log.find("MaxTime/Left:  " + std::to_string(c.allowed)), std::string::npos);
    EXPECT_EQ(t.uart.sent(), "");
  }
}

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

TEST(PollKey, OtherFunctionKeysAreIgnored) {
  TestDoor t;
  t.remote();
  t.keyboard.pushFunction(kScanF2);
  t.keyboard.pushFunction(kScanF5);
  t.keyboard.pushText("k");

  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(pollKey(t.door), 'k');
  EXPECT_TRUE(t.door.session.online);
  EXPECT_EQ(t.door.session.minutesAllowed, 60);
  EXPECT_EQ(t.screen.log(), "");
  EXPECT_EQ(t.console.output(), "");
}

TEST(PollKey, TimeExpiredOnlyBelowZeroMinutes) {
  struct Case {
    const char* name;
    int startHours, startMinutes, nowHours, nowMinutes;
    bool expires;
  };
  const Case cases[] = {
      {"60 minutes used of 60", 12, 0, 13, 0, false},
      {"61 minutes used of 60", 12, 0, 13, 1, true},
      {"across midnight, 60 used", 23, 30, 0, 30, false},
      {"across midnight, 61 used", 23, 30, 0, 31, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor t;
    t.remote();
    t.door.session.minutesAllowed = 60;
    t.door.session.startMinute = static_cast<std::int16_t>(c.startHours * 60 + c.startMinutes);
    t.clock.setTime(c.nowHours, c.nowMinutes);
    t.uart.pushInput("k");

    if (c.expires) {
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

TEST(PollKey, TakingMinutesAwayEndsTheSessionAtTheNextPoll) {
  TestDoor t;
  t.remote();
  t.door.session.minutesAllowed = 1;
  t.clock.setTime(12, 1);
  t.keyboard.pushFunction(platform::kScanF4);

  EXPECT_EQ(pollKey(t.door), kNoKey);
  EXPECT_EQ(t.door.session.minutesRemaining, -1);
  EXPECT_THROW(pollKey(t.door), ProgramExit);
  EXPECT_EQ(t.console.output(), "\r\nTime Expired.\r\n");
}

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

TEST(IdleWait, GivesUpAfterTheIdleLimitOfPolls) {
  TestDoor t;
  t.local();
  int giveUps = 0;

  EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), kNoKey);
  EXPECT_EQ(giveUps, 1);
  EXPECT_EQ(t.keyboard.reads(), kIdlePolls);
  EXPECT_EQ(t.waiter.inputWaits(), kIdlePolls);
}

TEST(IdleWait, KeyAtTheLastPollStillCounts) {
  TestDoor t;
  t.local();
  t.waiter.at(kIdlePolls - 1, [&] { t.keyboard.pushText("z"); });
  int giveUps = 0;
  EXPECT_EQ(idleWait(t.door, [&] { ++giveUps; }), 'z');
  EXPECT_EQ(giveUps, 0);
  EXPECT_EQ(t.keyboard.reads(), kIdlePolls);
}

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
  const auto hangUpAndEnd = [&] {
    setDtr(t.door, false);
    endProgram(t.door);
  };

  EXPECT_THROW(idleWait(t.door, hangUpAndEnd), ProgramExit);
  EXPECT_FALSE(t.uart.dtr());
  EXPECT_EQ(t.uart.sent(), "");
  EXPECT_EQ(t.console.output(), "");
  EXPECT_EQ(t.waiter.waits(), 4);
}

TEST(PauseCheck, OtherKeyIsConsumedWithoutWaiting) {
  TestDoor t;
  t.remote();
  t.uart.pushInput("xy");
  pauseCheck(t.door);
  EXPECT_EQ(t.uart.pendingInput(), 1u);
  EXPECT_EQ(t.waiter.waits(), 0);
  EXPECT_EQ(pollKey(t.door), 'y');
}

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
  std::string sentBeforeHalf = "unset";
  std::string sentAtHalf;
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

TEST(PressAnyKey, IdleCallerJustReturns) {
  TestDoor t;
  t.remote();
  pressAnyKey(t.door);
  EXPECT_EQ(t.uart.sent(), "<Press Any KEY> ");
  EXPECT_EQ(t.waiter.inputWaits(), kIdlePolls);
  EXPECT_TRUE(t.uart.dtr());
}

TEST(SendBackspace, BackspaceBlankBackspaceOnBothSides) {
  TestDoor t;
  t.remote();
  sendBackspace(t.door);
  EXPECT_EQ(t.uart.sent(), "\b \b");
  EXPECT_EQ(t.console.output(), "\b \b");
}

}  // namespace
}  // namespace gax::door
