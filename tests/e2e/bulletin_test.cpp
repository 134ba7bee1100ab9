// The real gax writing score bulletins: on its own with --bulletin (no terminal touched,
// no drop file read), and after a recorded game into GAX_BULLETINS.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "doubles/file_contents.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";

TEST(Bulletin, WrittenByTheProgramAloneAsTheGoldenFilesHoldIt) {
  for (const char* golden : {"gaxtop.ans", "gaxtop.json"}) {
    SCOPED_TRACE(golden);
    GaxRun run;
    run.addFile("gaxscore.dat", testing::fileContents(kFixtures / "gaxscore.dat"));
    run.addFile("DORINFO1.DEF", "");  // a run that reads it removes an empty drop file
    const std::string format = std::string(golden) == "gaxtop.ans" ? "ANSI" : "json";
    ASSERT_TRUE(run.start({"-QBBS", "--bulletin=" + format, "--output=web/" + std::string(golden)},
                          CallerLine::None));
    std::optional<ChildStatus> status = run.waitForExit();
    ASSERT_TRUE(status && status->exited) << run.report();
    // The directory is not there yet.
    EXPECT_EQ(status->exitCode, 1);
    EXPECT_NE(run.localBytes().find("cannot write the bulletin to web/"), std::string::npos)
        << run.localBytes();

    GaxRun again(run.directory());
    fs::create_directory(run.directory() / "web");
    ASSERT_TRUE(again.start({"-QBBS", "--bulletin=" + format, "--output=web/" + std::string(golden),
                             "--title=GAX High Scores"},
                            CallerLine::None));
    ASSERT_TRUE(exitsWithStatusZero(again));
    EXPECT_EQ(testing::fileContents(run.directory() / "web" / golden),
              testing::fileContents(kFixtures / golden));
    EXPECT_EQ(testing::fileNamesIn(run.directory() / "web"), std::set<std::string>{golden});
    EXPECT_EQ(again.localBytes().find('\x1b'), std::string::npos) << "the screen was written to";
    EXPECT_TRUE(fs::exists(run.directory() / "DORINFO1.DEF")) << "the drop file was read";
    EXPECT_EQ(again.localModeNow(), again.localModeBefore());
  }
}

TEST(Bulletin, UnknownFormatEndsWithStatusOne) {
  GaxRun run;
  ASSERT_TRUE(run.start({"--bulletin=pdf"}, CallerLine::None));
  std::optional<ChildStatus> status = run.waitForExit();
  ASSERT_TRUE(status && status->exited) << run.report();
  EXPECT_EQ(status->exitCode, 1);
  EXPECT_NE(
      run.localBytes().find("unknown bulletin format \"pdf\" (ansi, ascii, utf8, json or html)"),
      std::string::npos)
      << run.localBytes();
  EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat"));
}

// A local game quit at its first move, which is recorded with the caller's count of 2;
// returns once the result and its prompt are shown.
::testing::AssertionResult playAQuitGame(GaxRun& run) {
  VtScreen& screen = run.local();
  if (auto shown = run.waitUntil([&] { return menuPromptShown(screen); }, "the menu"); !shown) {
    return shown;
  }
  run.typeKeys(screen, "c");
  if (auto shown = run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                                 "the first move prompt");
      !shown) {
    return shown;
  }
  run.typeKeys(screen, "q");
  return run.waitUntil([&] { return gameResultShown(screen); }, "the result");
}

::testing::AssertionResult quitsFromTheMenu(GaxRun& run) {
  run.typeKeys(run.local(), " ");
  if (auto shown = run.waitUntil([&] { return menuPromptShown(run.local()); }, "the menu");
      !shown) {
    return shown;
  }
  run.typeKeys(run.local(), "q");
  return exitsWithStatusZero(run);
}

TEST(Bulletin, DoorRewritesTheBulletinsAfterARecordedGame) {
  GaxRun run;
  const fs::path web = run.directory() / "web";
  fs::create_directory(web);
  ASSERT_TRUE(run.start({}, CallerLine::None, {"GAX_BULLETINS=" + web.string()}));
  ASSERT_TRUE(playAQuitGame(run));

  EXPECT_EQ(testing::fileNamesIn(web),
            (std::set<std::string>{"gaxtop.ans", "gaxtop.asc", "gaxtop.html", "gaxtop.json",
                                   "gaxtop.txt"}));
  const std::string row = "  1.  Local User" + std::string(18, ' ') + "1" + std::string(12, ' ') +
                          "2" + std::string(12, ' ') + "1\r\n";
  EXPECT_NE(testing::fileContents(web / "gaxtop.asc").find(row), std::string::npos)
      << testing::fileContents(web / "gaxtop.asc");
  const nlohmann::json json = nlohmann::json::parse(testing::fileContents(web / "gaxtop.json"));
  ASSERT_EQ(json["records"].size(), 1u);
  EXPECT_EQ(json["records"][0]["name"], "Local User");
  EXPECT_EQ(json["records"][0]["highScore"], 2);
  EXPECT_FALSE(fs::exists(run.directory() / "bbs.log"));
  EXPECT_TRUE(quitsFromTheMenu(run));
}

TEST(Bulletin, BulletinsThatCannotBeWrittenAreOneLogLine) {
  GaxRun run;
  const fs::path missing = run.directory() / "no-such-directory";
  ASSERT_TRUE(run.start({}, CallerLine::None, {"GAX_BULLETINS=" + missing.string()}));
  ASSERT_TRUE(playAQuitGame(run));
  const std::string log = testing::fileContents(run.directory() / "bbs.log");
  EXPECT_EQ(occurrences(log, "\r\n"), 1) << log;
  EXPECT_NE(log.find(" Bulletins in " + missing.string() +
                     " not updated: gaxtop.ans: cannot create a file in "),
            std::string::npos)
      << log;
  EXPECT_EQ(run.localBytes().find("Bulletins"), std::string::npos) << "shown on the screen";
  EXPECT_EQ(testing::fileContents(run.directory() / "gaxscore.dat").size(), 28u)
      << "the game is recorded";
  EXPECT_TRUE(quitsFromTheMenu(run));
}

}  // namespace
}  // namespace gax::e2e
