#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "scores/score_record.h"

namespace gax::frontend {

// The title of the scoreboard screen.
inline constexpr std::string_view kScoreboardTitle = "GAX High Scores";

// A number as the scoreboard and the menu prompt show it: decimal, without the sign
// position (so without a minus sign).
std::string decimalWithoutSign(std::int64_t value);
// "handle UUUUUUU HHHHHHHHHHHH GGGGGGG"; a number too wide for its column pushes the rest on.
std::string formatScoreRow(const scores::ScoreRecord& record);

// The score file of the door: in its home directory, whatever the case of its name.
std::filesystem::path scoreFilePath(const door::DoorContext& door);

// The scoreboard screen (menu key "V").
void showScoreboard(door::DoorContext& door);

}  // namespace gax::frontend
