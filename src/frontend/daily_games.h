#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace gax::frontend {

// How many games each caller has started today, kept apart from the score file (whose
// records stay as they are) in a file of fixed-length text lines in the door directory:
//   "MM-DD-YYYY NAME                            COUNT\n"
// one line for each caller who played on the day written; a line of an earlier day is
// taken over by the next caller who needs one, so the file never grows past the
// callers of one day. Every change is made under the file's exclusive lock, so that
// callers on several nodes are counted once each.
inline constexpr std::string_view kDailyGamesFileName = "gaxdaily.dat";
inline constexpr std::size_t kDailyRecordLength = 48;

enum class DailyGame {
  Counted,       // the caller may play: this game is counted
  LimitReached,  // the caller has played `limit` games today already
  Unknown,       // the count could not be kept (the reason in whyNot): the caller plays
};

// Counts a game for `callerName` on `dateText` unless `limit` games are counted already.
DailyGame countGameToday(const std::filesystem::path& file, std::string_view dateText,
                         std::string_view callerName, std::int64_t limit, std::string* whyNot,
                         std::chrono::milliseconds lockWait);

}  // namespace gax::frontend
