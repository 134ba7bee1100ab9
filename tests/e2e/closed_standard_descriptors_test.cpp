// The real gax started without some of its standard descriptors, as a script that ran
// it with `<&-` or `>&-` leaves them: the descriptors the program opens itself must not
// take their numbers (the wait descriptor read as the keyboard, the caller's line
// written to as the local screen).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

std::string describe(const std::vector<int>& descriptors) {
  std::string text = "closed:";
  for (int descriptor : descriptors) text += " " + std::to_string(descriptor);
  return text;
}

// The caller on a line of their own gets one menu (never the local screen's copy too)
// and can leave by Q, whichever standard descriptors are missing.
TEST(ClosedStandardDescriptors, CallerOnItsOwnLinePlaysOn) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(describe(closed));
    GaxRun run;
    run.addFile("DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
    run.startWithout(closed);
    ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::SecondPty));
    VtScreen& caller = run.caller();
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"))
        << run.report();
    EXPECT_EQ(occurrences(run.callerBytes(), "Select ["), 1) << run.report();
    run.typeKeys(caller, "q");
    ASSERT_TRUE(run.waitForOutput(caller, "Returning to ENiGMA Test Board")) << run.report();
    EXPECT_TRUE(exitsWithStatusZero(run));
    EXPECT_TRUE(modeRestored(run.callerModeBefore(), run.callerModeNow()));
  }
}

// With no keyboard at all a local session ends at once, as on /dev/null, and leaves
// the terminal as it was.
TEST(ClosedStandardDescriptors, LocalSessionWithoutInputEnds) {
  GaxRun run;
  run.startWithout({0});
  ASSERT_TRUE(run.start({}, CallerLine::None));
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

}  // namespace
}  // namespace gax::e2e
