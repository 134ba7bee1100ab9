/*
 * Runs pageSysop against a test door whose waiter carries out an action at a chosen step, and
 * compares the console, the caller's line and the step count with what the page should leave. A
 * page ends in one of three ways: the space bar on the local keyboard answers it, 5001 steps pass,
 * or the player goes. The first returns true, the other two false, and session.online tells those
 * two apart.
 */
#include "frontend/sysop_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door/key_input.h"
#include "doubles/test_door.h"

namespace gax {
namespace {

const std::string kPaging = "Paging SYSOP...\r\n";
const std::string kSorry = "Sorry, SYSOP Not Available.\r\n";

std::string notice(int number) {
  return "\r\nYou are being paged to play GAX -- Press Space-Bar to acknowledge [ " +
         std::to_string(number) + "]\r\n";
}

// What the console shows of a page answered after `steps` steps (or not at all).
std::string consoleOfPage(int steps) {
  std::string shown = kPaging;
  // A notice follows the dot at steps 1, 1001, 2001 and so on, so 5001 steps give six notices and
  // 1000 steps only one.
  for (int step = 0; step < steps; ++step) {
    shown += ".";
    if (step % 1000 == 0) shown += notice(step / 1000 + 1);
  }
  return shown + "\r\n";
}

TEST(SysopPage, UnansweredPageFillsTheConsoleAndTellsTheCaller) {
  testing::TestDoor t;
  t.remote();
  EXPECT_FALSE(frontend::pageSysop(t.door));
  EXPECT_EQ(t.console.output(), consoleOfPage(5001) + kSorry);
  EXPECT_EQ(t.uart.sent(), kPaging + kSorry) << "the caller sees neither dots nor notices";
  // Cuts off the paging line, whose own three dots would be counted as well.
  std::string page = t.console.output().substr(kPaging.size());
  EXPECT_EQ(std::count(page.begin(), page.end(), '.'), 5001 + 1) << "and the one of Sorry";
  EXPECT_EQ(t.waiter.pageSteps(), 5001);
}

// The page reads nothing from the caller, yet a caller who hangs up (or a local
// session's terminal that goes) ends it within a few steps, not 30 s later.
TEST(SysopPage, PlayerGoneMeanwhileEndsThePageWithinAFewSteps) {
  constexpr long kGoneAtStep = 100;
  constexpr long kStepsBetweenChecks = 16;
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "caller hangs up" : "sysop's terminal goes");
    testing::TestDoor t;
    if (remote) {
      t.remote();
    } else {
      t.local();
    }
    t.waiter.at(kGoneAtStep, [&] {
      if (remote) {
        t.uart.dropCarrier();
      } else {
        t.keyboard.gone = true;
      }
    });
    EXPECT_FALSE(frontend::pageSysop(t.door));
    EXPECT_FALSE(t.door.session.online);
    EXPECT_LE(t.waiter.pageSteps(), kGoneAtStep + kStepsBetweenChecks);
    EXPECT_EQ(t.console.output().find(kSorry), std::string::npos) << "nobody to tell";
  }
}

TEST(SysopPage, ConsoleShowsSixNoticesOfAFullPage) {
  testing::TestDoor t;
  t.local();
  frontend::pageSysop(t.door);
  const std::string& out = t.console.output();
  for (int number = 1; number <= 6; ++number) {
    EXPECT_NE(out.find(notice(number)), std::string::npos) << number;
  }
  EXPECT_EQ(out.find(notice(7)), std::string::npos);
  // Between the starts of the two notices lie the first notice itself and the dots of steps 2 to
  // 1001, which are 1000.
  EXPECT_EQ(out.find(notice(2)) - out.find(notice(1)), notice(1).size() + 1000);
}

TEST(SysopPage, SpaceBarAtTheFirstOrTheLastStepAnswers) {
  struct Case {
    long step;
    bool remote;
  } cases[] = {{1, false}, {1, true}, {2, false}, {1000, true}, {5000, false}, {5001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    testing::TestDoor t;
    c.remote ? t.remote() : t.local();
    t.waiter.at(c.step, [&t] { t.keyboard.pushText(" "); });
    EXPECT_TRUE(frontend::pageSysop(t.door));
    // The dot of the answering step is still shown, and so is a notice due at it: an answer at
    // step 5001 comes after all six.
    EXPECT_EQ(t.console.output(), consoleOfPage(static_cast<int>(c.step)));
    EXPECT_EQ(t.waiter.pageSteps(), c.step) << "nothing after the answer";
    EXPECT_EQ(t.uart.sent(), c.remote ? kPaging : "");
  }
}

TEST(SysopPage, OneKeyIsReadAtEachStepAndOnlyTheSpaceBarCounts) {
  testing::TestDoor t;
  t.local();
  // Five keys wait from step 1 on: x, q, Enter, F10 and the space. At one key a step, the space is
  // reached at step 5.
  t.waiter.at(1, [&t] {
    t.keyboard.pushText("xq\r");
    t.keyboard.pushFunction(platform::kScanF10);
    t.keyboard.pushText(" ");
  });
  EXPECT_TRUE(frontend::pageSysop(t.door));
  EXPECT_EQ(t.waiter.pageSteps(), 5);
  EXPECT_TRUE(t.door.session.online) << "the sysop's keys do nothing during a page";
}

TEST(SysopPage, SpaceTypedBeforeThePageStartsDoesNotAnswer) {
  testing::TestDoor t;
  t.local();
  t.keyboard.pushText(" ");
  EXPECT_FALSE(frontend::pageSysop(t.door));
  EXPECT_EQ(t.waiter.pageSteps(), 5001);
}

TEST(SysopPage, CallersKeysNeverAnswer) {
  testing::TestDoor t;
  t.remote();
  // These spaces arrive on the line, not at the sysop's keyboard, so the page runs its full
  // length.
  t.waiter.at(1, [&t] { t.uart.pushInput("    "); });
  EXPECT_FALSE(frontend::pageSysop(t.door));
  EXPECT_EQ(t.waiter.pageSteps(), 5001);
  EXPECT_EQ(t.uart.pendingInput(), 0U) << "typed before anything answered them: dropped";
}

TEST(SysopPage, KeysTypedDuringThePageAnswerNeitherTheGameNorTheSorry) {
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "answered" : "not answered");
    testing::TestDoor t;
    t.remote();
    t.waiter.at(10, [&t] { t.uart.pushInput("abcA1B2q"); });
    // The x stands behind the space that answers, so it is still unread at that moment and has to
    // be dropped before the page returns.
    if (answered) t.waiter.at(20, [&t] { t.keyboard.pushText(" x"); });
    EXPECT_EQ(frontend::pageSysop(t.door), answered);
    EXPECT_EQ(t.uart.pendingInput(), 0U);
    EXPECT_TRUE(t.keyboard.empty());
    EXPECT_EQ(door::pollKey(t.door), door::kNoKey);
  }
}

}  // namespace
}  // namespace gax
