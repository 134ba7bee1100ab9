// The real gax with the caller on two pipes (-STDIO, as a board relays a door through
// pipes): whoever read the door's output goes while the keys' pipe stays open. The door
// must see it while it waits, as a lost carrier, and not at the idle limit minutes on.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

TEST(CallerOutputGone, WaitingDoorEndsAsOnALostCarrier) {
  struct Case {
    const char* where;
    std::function<::testing::AssertionResult(GaxRun&)> reach;
  };
  const Case cases[] = {
      {"at the menu", [](GaxRun&) { return ::testing::AssertionSuccess(); }},
      {"at the move prompt",
       [](GaxRun& run) {
         run.typeKeys(run.caller(), "c");
         return run.waitUntil([&] { return movePromptShown(run.caller(), kFromPromptRow); },
                              "the move prompt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    GaxRun run;
    run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
    ASSERT_TRUE(run.start({"-QBBS", "-STDIO", (run.directory() / "node1").string()},
                          CallerLine::StdioPipes));
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the menu"));
    ASSERT_TRUE(c.reach(run));

    run.closeCallerOutputReader();
    // The idle limit is more than five minutes away; the deadline is half a minute.
    EXPECT_TRUE(exitsWithStatusZero(run));
    // The caller's number was looked up in the score file at the start; no game was
    // recorded, so there is still none.
    EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat")) << "no game is recorded";
    EXPECT_EQ(run.localBytes().find("gax:"), std::string::npos) << "no error: " << run.report();
  }
}

}  // namespace
}  // namespace gax::e2e
