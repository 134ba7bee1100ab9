#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gax::frontend {

// The sysop's settings file, in the door directory beside the score file.
inline constexpr std::string_view kSettingsFileName = "gax.toml";
// A settings file is a page of text: anything larger is no settings file.
inline constexpr std::size_t kSettingsMaxBytes = 64 * 1024;

inline constexpr std::int64_t kDefaultIdleSeconds = 320;  // the door's 32000 polls of 10 ms
inline constexpr std::string_view kDefaultDailyLimitMessage =
    "You have played all your games for today. Please come back tomorrow!";

// What the sysop may set, each with the value the door has without a settings file.
// Text is as the file holds it, in UTF-8; empty text means "not set" where the door
// has a value of its own (the board's name, the bulletins' directory and title).
struct Settings {
  std::int64_t idleLimitSeconds = kDefaultIdleSeconds;
  std::int64_t gamesPerDay = 0;  // 0: as many as the caller's time allows
  std::string dailyLimitMessage{kDefaultDailyLimitMessage};
  std::string boardName;
  bool linkedPlay = false;
  std::string bulletinDirectory;
  std::string bulletinTitle;
  std::string leagueDirectory;  // empty: the door directory
};

// What reading the file gave: the settings (each one that is missing or wrong at its
// default) and one line for each mistake or warning, naming the file, the line and
// the setting, ready for standard error and bbs.log.
struct SettingsRead {
  Settings settings;
  std::vector<std::string> problems;
};

// Reads `path`. A missing file is no problem: every setting keeps its default. A file
// that cannot be read, is not a regular file, is larger than kSettingsMaxBytes or is
// no TOML leaves every setting at its default; a setting of the wrong type or out of
// range keeps its own default; an unknown setting is a warning.
SettingsRead readSettings(const std::filesystem::path& path);
// The same for the text of a settings file, its messages naming it `path`.
SettingsRead parseSettings(std::string_view text, const std::filesystem::path& path);

// The name of every setting the file may hold, as the file writes it ("bulletin.title").
std::vector<std::string_view> settingNames();

}  // namespace gax::frontend
