// A settings file of any bytes: every message names the file and a line within it,
// and every setting is either its default or a value inside its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/settings.h"
#include "fuzz_support.h"

using namespace gax;

namespace {

// Tab, CR and LF count as control bytes here too, while bytes from 0x80 up pass, so text beyond
// ASCII is allowed.
bool holdsControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xE9 would be negative and so compare below the blank
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < ' ' || byte == 0x7f;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const frontend::SettingsRead read = frontend::parseSettings(text, "gax.toml");
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  for (const std::string& problem : read.problems) {
    if (problem.rfind("gax.toml:", 0) != 0) fuzz::violated("a message that names no file");
    // The 9 is the length of "gax.toml:", so it must change along with the name given to
    // parseSettings.
    const std::size_t line = std::strtoul(problem.c_str() + 9, nullptr, 10);
    if (line > lines + 1) fuzz::violated("a message on a line past the end");
    if (holdsControlBytes(problem)) fuzz::violated("a message with control bytes");
  }
  const frontend::Settings& s = read.settings;
  if (s.idleLimitSeconds < 30 || s.idleLimitSeconds > 3600)
    fuzz::violated("an idle limit out of bounds");
  if (s.gamesPerDay < 0 || s.gamesPerDay > 1000) fuzz::violated("games a day out of bounds");
  for (const std::string* value : {&s.dailyLimitMessage, &s.boardName, &s.bulletinDirectory,
                                   &s.bulletinTitle, &s.leagueDirectory}) {
    if (holdsControlBytes(*value)) fuzz::violated("a setting with control bytes");
  }
  // Sizes are in bytes, and 70 itself still passes. Only the daily limit's message must not be
  // empty; a board name may be.
  if (s.dailyLimitMessage.empty() || s.dailyLimitMessage.size() > 70 || s.boardName.size() > 70) {
    fuzz::violated("a text setting of a length out of bounds");
  }
  return 0;
}
