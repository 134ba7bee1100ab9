#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "door/door_context.h"

namespace gax::door {

inline constexpr std::string_view kLogFileName = "bbs.log";

// The text and CR LF, then the pause check (which keeps a key typed meanwhile).
void sendLine(DoorContext& door, std::string_view text);
// A line of a listing: the text and CR LF, then the pause check that drops keys.
void sendListingLine(DoorContext& door, std::string_view text);
// Shows a text file line by line on both sides, or reports it missing.
void showTextFile(DoorContext& door, std::string_view fileName);
// Appends "YYMMDD HH:MM:SS text" and CR LF to bbs.log.
void logLine(DoorContext& door, std::string_view text);
// The same for a run that is no session (a command of the sysop's), in `homeDirectory`.
void logLineAt(const std::filesystem::path& homeDirectory, platform::Clock& clock,
               std::string_view text);
// Today's date as YYMMDD.
std::string logDate(DoorContext& door);
// "MM-DD-YYYY" as "YYMMDD".
std::string logDateFromDateText(std::string_view dateText);

}  // namespace gax::door
