#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scores/score_record.h"

// The sysop's work on the score file while nodes play: each change is made under the
// file's exclusive lock, in place, so that a game recorded at the same moment is
// neither lost nor written into a record that has moved. The file is never truncated
// or rewritten: a removed caller's place is left vacant, so that every record after it
// keeps its number (the league's journal and the callers known by name go by them).
namespace gax::scores {

// A record and its number (its place in the file, from 1).
struct NumberedRecord {
  std::int16_t number;
  ScoreRecord record;
};

// Which caller a command means: by the name as the handle holds it (code page 437),
// by the board's user number, or both.
struct CallerChoice {
  std::optional<std::string> name;
  std::optional<std::int32_t> userNumber;
};

// What a command did, or why it did nothing.
struct MaintenanceOutcome {
  bool done = false;
  std::string message;  // what was done, or why nothing was
};

// Every caller's record with its number, under the shared lock. Nothing, with
// `whyNot`, when the file is there but cannot be read; a missing file is no records
// (`missing` set) and is not created.
std::optional<std::vector<NumberedRecord>> listRecords(const std::filesystem::path& scoreFile,
                                                       std::string* whyNot, bool* missing);

// Why `name` (code page 437) cannot be a handle: empty or blank, a control byte, longer
// than the handle. Nothing when it can.
std::optional<std::string> handleProblem(std::string_view name);
// Why `season` cannot name an old season's file (gaxscore-SEASON.dat beside the score
// file): only letters, digits, '-', '_' and '.', not beginning with '.', no "..", at most
// kLongestSeasonName characters. Nothing when it can.
inline constexpr std::size_t kLongestSeasonName = 32;
std::optional<std::string> seasonNameProblem(std::string_view season);
// gaxscore-SEASON.dat in the directory of `scoreFile`.
std::filesystem::path seasonFilePath(const std::filesystem::path& scoreFile,
                                     std::string_view season);

// The one caller chosen gets the handle `newName` (code page 437, checked by
// handleProblem); nothing else of the record changes. Refused when no caller, or
// more than one, is the choice, or another caller already has the name.
MaintenanceOutcome renameCaller(const std::filesystem::path& scoreFile, const CallerChoice& who,
                                std::string_view newName);
// The one caller chosen is removed: their place is left vacant.
MaintenanceOutcome removeCaller(const std::filesystem::path& scoreFile, const CallerChoice& who);
// The score file becomes gaxscore-SEASON.dat, under its exclusive lock, and the name
// is free for the next recorded game to start a new file. Refused when there is no
// score file or the season's file exists already.
MaintenanceOutcome closeSeason(const std::filesystem::path& scoreFile, std::string_view season);

}  // namespace gax::scores
