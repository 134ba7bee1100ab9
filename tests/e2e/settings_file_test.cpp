// The real gax with the sysop's settings file, gax.toml, in the door directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "doubles/file_contents.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// From the menu: a local game against the computer, quit at its first move; returns
// once the result is shown.
::testing::AssertionResult playAQuitGame(GaxRun& run) {
  VtScreen& screen = run.local();
  run.typeKeys(screen, "c");
  if (auto shown = run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                                 "the first move prompt");
      !shown) {
    return shown;
  }
  run.typeKeys(screen, "q");
  if (auto shown = run.waitUntil([&] { return gameResultShown(screen); }, "the result"); !shown) {
    return shown;
  }
  run.typeKeys(screen, " ");
  return run.waitUntil([&] { return menuPromptShown(screen); }, "the menu again");
}

TEST(SettingsFileDoor, TheDoorPlaysByTheSysopsSettings) {
  GaxRun run;
  run.addFile("gax.toml",
              "games_per_day = 1\n"
              "games_per_day_message = \"That was your game for today.\"\n"
              "board_name = \"The Pit\"\n"
              "[bulletin]\n"
              "directory = \"web\"\n"
              "title = \"Pit <b>Scores</b>\"\n");
  fs::create_directory(run.directory() / "web");
  ASSERT_TRUE(run.start({}, CallerLine::None));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the menu"));
  ASSERT_TRUE(playAQuitGame(run));
  EXPECT_NE(testing::fileContents(run.directory() / "web" / "gaxtop.asc").find("Pit <b>Scores</b>"),
            std::string::npos);

  // The second game of the day is turned away, and not counted.
  run.typeKeys(run.local(), "c");
  ASSERT_TRUE(run.waitForOutput(run.local(), "That was your game for today."));
  run.typeKeys(run.local(), " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the menu again"));
  const std::string daily = testing::fileContents(run.directory() / "gaxdaily.dat");
  EXPECT_NE(daily.find(" Local User "), std::string::npos) << daily;
  EXPECT_EQ(daily.substr(daily.size() - 2), "1\n");
  EXPECT_EQ(testing::fileContents(run.directory() / "gaxscore.dat").size(), 28u);

  run.typeKeys(run.local(), "q");
  ASSERT_TRUE(run.waitForOutput(run.local(), "Returning to The Pit..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_FALSE(fs::exists(run.directory() / "bbs.log")) << "a right file is no news";
}

// Linked play from the settings file, without -LINK: the menu offers the other nodes.
TEST(SettingsFileDoor, LinkedPlayIsOnWithoutTheOption) {
  GaxRun run;
  run.addFile("gax.toml", "linked_play = true\n");
  ASSERT_TRUE(run.start({}, CallerLine::None));
  ASSERT_TRUE(run.waitForOutput(run.local(), "P. Play GAX Against Another Caller"));
  ASSERT_TRUE(run.waitForOutput(run.local(), "Select ["));
  EXPECT_TRUE(fs::is_directory(run.directory() / "gaxlink"));
  run.typeKeys(run.local(), "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

// A settings file that is wrong, or that is no file at all, stops nothing: the door
// says what is wrong where and plays with the defaults.
TEST(SettingsFileDoor, AMistakeIsToldOnTheTerminalAndInTheLogAndTheDoorPlaysOn) {
  struct Case {
    std::string name;
    std::string says;
    void (*make)(const fs::path&);
  } cases[] = {
      {"values of the wrong type", "gax.toml:2: setting idle_limit_seconds must be a whole number",
       [](const fs::path& p) {
         writeText(p, "board_name = \"Fine\"\nidle_limit_seconds = \"5 min\"\n");
       }},
      {"an unknown setting", "gax.toml:1: unknown setting idle ignored",
       [](const fs::path& p) { writeText(p, "idle = 60\n"); }},
      {"a fifo", "gax.toml: not read: not a regular file",
       [](const fs::path& p) { mkfifo(p.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GaxRun run;
    c.make(run.directory() / "gax.toml");
    ASSERT_TRUE(run.start({}, CallerLine::None));
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the menu"));
    EXPECT_NE(run.localBytes().find("gax: " + c.says), std::string::npos) << run.localBytes();
    const std::string log = testing::fileContents(run.directory() / "bbs.log");
    EXPECT_NE(log.find(" Settings: " + c.says), std::string::npos) << log;
    run.typeKeys(run.local(), "q");
    EXPECT_TRUE(exitsWithStatusZero(run));
  }
}

}  // namespace
}  // namespace gax::e2e
