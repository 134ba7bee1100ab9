// The ways a session of the real gax ends besides the menu's Q: the caller's carrier
// going, the sysop's hang-up key, the caller's time, a signal, and a line that cannot
// be opened. Each must leave the sysop's terminal as it found it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

constexpr int kSecondsLeftLine = 16;  // of CHAIN.TXT

// A WWIV caller on a second pty (GAX_COM1), at the menu.
struct RemoteAtMenuRun {
  void startCaller() {
    run.addFile("CHAIN.TXT", dropFileFixture("wwiv5/chain.txt"));
    ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::SecondPty));
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu"));
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the sysop's menu"));
  }

  GaxRun run;
};

class RemoteAtMenu : public ::testing::Test, protected RemoteAtMenuRun {};

TEST_F(RemoteAtMenu, CarrierLostAtTheMenuEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(startCaller());
  run.hangUpCaller();
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

TEST_F(RemoteAtMenu, CarrierLostInTheMiddleOfAMoveEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(startCaller());
  run.typeKeys(run.caller(), "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(run.local(), kFromPromptRow); },
                            "the move prompt"));
  run.typeKeys(run.caller(), "a");
  ASSERT_TRUE(run.waitUntil([&] { return run.local().readRow(kFromPromptRow).ends_with(":A"); },
                            "the echoed row letter"));
  run.hangUpCaller();
  EXPECT_TRUE(exitsWithStatusZero(run));
  // The move prompt's way out: "Time. " where the digit was awaited.
  EXPECT_TRUE(run.local().readRow(kFromPromptRow).ends_with(":ATime.")) << run.local().dump();
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

TEST_F(RemoteAtMenu, SysopF10HangsUpTheCaller) {
  ASSERT_NO_FATAL_FAILURE(startCaller());
  run.typeKeys(run.local(), kKeyF10);
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(run.callerLineHungUp());
  EXPECT_EQ(run.local().findRow("Returning to"), 0) << "F10 ends without a word";
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
  EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
}

TEST(EndingSignal, SigtermAndSigquitRestoreBothTerminals) {
  for (int signalNumber : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    RemoteAtMenuRun menu;
    ASSERT_NO_FATAL_FAILURE(menu.startCaller());
    GaxRun& run = menu.run;
    EXPECT_FALSE(run.localModeNow().echoes());
    EXPECT_FALSE(run.callerModeNow().echoes());
    run.sendSignal(signalNumber);
    std::optional<ChildStatus> status = run.waitForExit();
    ASSERT_TRUE(status.has_value()) << run.report();
    EXPECT_EQ(status->signal, signalNumber) << "ended by the signal itself";
    EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
    EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
  }
}

TEST(TimeLeft, MinusOneMinuteEndsWithTimeExpired) {
  // -60 seconds left: -1 minute, below zero from the start.
  GaxRun run;
  run.addFile("CHAIN.TXT", withLine(dropFileFixture("wwiv5/chain.txt"), kSecondsLeftLine, "-60"));
  ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::SecondPty));
  ASSERT_TRUE(run.waitForText(run.caller(), "Time Expired."));
  ASSERT_TRUE(run.waitForText(run.local(), "Time Expired."));
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_EQ(run.local().findRow("Select ["), 0) << "no key may be asked for";
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

// With no minute left the caller may still play. A minute boundary passed during the
// run takes that last minute away, so such a run is tried once more.
TEST(TimeLeft, ZeroMinutesLeftStillTakesKeys) {
  constexpr int kAttempts = 2;
  const auto minuteNow = [] {
    return std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  };
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const auto startedMinute = minuteNow();
    GaxRun run;
    run.addFile("CHAIN.TXT", withLine(dropFileFixture("wwiv5/chain.txt"), kSecondsLeftLine, "0"));
    ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::SecondPty));
    const auto expired = [&] { return run.caller().contains("Time Expired."); };
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()) || expired(); },
                              "the menu or the end of the time"));
    if (!expired()) {
      EXPECT_EQ(menuPromptMinutes(run.caller()), 0) << run.report();
      run.typeKeys(run.caller(), "q");
      ASSERT_TRUE(run.waitUntil(
          [&] { return run.caller().contains("Returning to Gotham City BBS...") || expired(); },
          "the menu's way out"));
    }
    if (expired() && minuteNow() != startedMinute && attempt < kAttempts) continue;

    EXPECT_FALSE(expired()) << run.report();
    EXPECT_TRUE(exitsWithStatusZero(run));
    return;
  }
}

TEST(LineTrouble, DeviceThatCannotBeOpenedStopsWithItsName) {
  GaxRun run;
  run.addFile("chain.txt", dropFileFixture("wwiv5/chain.txt"));
  ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::None, {"GAX_COM1=/nonexistent"}));
  std::optional<ChildStatus> status = run.waitForExit();
  ASSERT_TRUE(status.has_value()) << run.report();
  EXPECT_FALSE(status->exited && status->exitCode == 0) << status->describe();
  EXPECT_NE(run.localBytes().find("COM1"), std::string::npos) << run.report();
  EXPECT_NE(run.localBytes().find("/nonexistent"), std::string::npos) << run.report();
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

}  // namespace
}  // namespace gax::e2e
