// The real gax writing score bulletins: on its own with --bulletin (no terminal touched,
// no drop file read), and after a recorded game into GAX_BULLETINS.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(Bulletin, WrittenByTheProgramAloneAsTheGoldenFilesHoldIt) {
  for (const char* golden : {"gaxtop.ans", "gaxtop.json"}) {
    SCOPED_TRACE(golden);
    GaxRun run;
    run.addFile("gaxscore.dat", contentOf(kFixtures / "gaxscore.dat"));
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
    EXPECT_EQ(contentOf(run.directory() / "web" / golden), contentOf(kFixtures / golden));
    EXPECT_EQ(namesIn(run.directory() / "web"), std::set<std::string>{golden});
    EXPECT_EQ(again.localBytes().find('\x1b'), std::string::npos) << "the screen was written to";
    EXPECT_TRUE(fs::exists(run.directory() / "DORINFO1.DEF")) << "the drop file was read";
    EXPECT_EQ(again.localModeNow(), again.localModeBefore());
  }
}

TEST(Bulletin, UnknownFormatEndsWithStatusOne) {
  GaxRun run;
  ASSERT_TRUE(run.start({"--bulletin=html"}, CallerLine::None));
  std::optional<ChildStatus> status = run.waitForExit();
  ASSERT_TRUE(status && status->exited) << run.report();
  EXPECT_EQ(status->exitCode, 1);
  EXPECT_NE(run.localBytes().find("unknown bulletin format \"html\" (ansi, ascii, utf8 or json)"),
            std::string::npos)
      << run.localBytes();
  EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat"));
}

TEST(Bulletin, DoorRewritesTheBulletinsAfterARecordedGame) {
  GaxRun run;
  const fs::path web = run.directory() / "web";
  fs::create_directory(web);
  ASSERT_TRUE(run.start({}, CallerLine::None, {"GAX_BULLETINS=" + web.string()}));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));
  run.typeKeys(screen, "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                            "the first move prompt"));
  run.typeKeys(screen, "q");  // a game quit at once is recorded with its count of 2
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(screen); }, "the result"));

  EXPECT_EQ(namesIn(web),
            (std::set<std::string>{"gaxtop.ans", "gaxtop.asc", "gaxtop.json", "gaxtop.txt"}));
  const std::string row = "  1.  Local User" + std::string(18, ' ') + "1" + std::string(12, ' ') +
                          "2" + std::string(12, ' ') + "1\r\n";
  EXPECT_NE(contentOf(web / "gaxtop.asc").find(row), std::string::npos)
      << contentOf(web / "gaxtop.asc");
  const nlohmann::json json = nlohmann::json::parse(contentOf(web / "gaxtop.json"));
  ASSERT_EQ(json["records"].size(), 1u);
  EXPECT_EQ(json["records"][0]["name"], "Local User");
  EXPECT_EQ(json["records"][0]["highScore"], 2);
  EXPECT_FALSE(fs::exists(run.directory() / "bbs.log"));

  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game"));
  run.typeKeys(screen, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

}  // namespace
}  // namespace gax::e2e
