#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "frontend/bulletin_data.h"

namespace gax::frontend {

enum class BulletinFormat { Ansi, Ascii, Utf8, Json };

struct BulletinFormatName {
  BulletinFormat format;
  std::string_view name;      // as --bulletin takes it, in any case
  std::string_view fileName;  // what the door keeps up to date in the bulletin directory
};

inline constexpr std::array<BulletinFormatName, 4> kBulletinFormats{{
    {BulletinFormat::Ansi, "ansi", "gaxtop.ans"},
    {BulletinFormat::Ascii, "ascii", "gaxtop.asc"},
    {BulletinFormat::Utf8, "utf8", "gaxtop.txt"},
    {BulletinFormat::Json, "json", "gaxtop.json"},
}};

// The environment variable that names the directory of the bulletins the door rewrites
// after every recorded game.
inline constexpr std::string_view kBulletinDirectoryVariable = "GAX_BULLETINS";

// The format named `name` (any case); nothing for a name that is none.
std::optional<BulletinFormat> bulletinFormatNamed(std::string_view name);
// "ansi, ascii, utf8 or json", for messages.
std::string bulletinFormatList();

std::string renderBulletin(const BulletinData& data, BulletinFormat format);

// Rewrites every format's file in `directory`, each atomically. Nothing when all were
// written; otherwise what went wrong, one line naming each file that was not.
std::optional<std::string> writeBulletinFiles(const std::filesystem::path& directory,
                                              const BulletinData& data);

// After a recorded game: when the door keeps bulletins (door.bulletinDirectory), they
// are made again from the score file. A failure costs the bulletins this update and is
// one bbs.log line; the caller sees nothing of it.
void refreshBulletins(door::DoorContext& door);

}  // namespace gax::frontend
