#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "frontend/bulletin_data.h"
#include "frontend/bulletin_output.h"

namespace gax::frontend {

enum class BulletinFormat { Ansi, Ascii, Utf8, Json, Html };
// The table a text bulletin shows; the JSON and HTML forms hold both.
enum class BulletinTable { Scores, League };

struct BulletinFormatName {
  BulletinFormat format;
  std::string_view name;      // as --bulletin takes it, in any case
  std::string_view fileName;  // what the door keeps up to date in the bulletin directory
};

inline constexpr std::array<BulletinFormatName, 5> kBulletinFormats{{
    {BulletinFormat::Ansi, "ansi", "gaxtop.ans"},
    {BulletinFormat::Ascii, "ascii", "gaxtop.asc"},
    {BulletinFormat::Utf8, "utf8", "gaxtop.txt"},
    {BulletinFormat::Json, "json", "gaxtop.json"},
    {BulletinFormat::Html, "html", "gaxtop.html"},
}};

// The league table's text forms that the door keeps beside the score bulletins, on a
// board that keeps a league.
inline constexpr std::array<BulletinFormatName, 3> kLeagueBulletinFiles{{
    {BulletinFormat::Ansi, "ansi", "gaxltop.ans"},
    {BulletinFormat::Ascii, "ascii", "gaxltop.asc"},
    {BulletinFormat::Utf8, "utf8", "gaxltop.txt"},
}};

// The environment variable that names the directory of the bulletins the door rewrites
// after every recorded game.
inline constexpr std::string_view kBulletinDirectoryVariable = "GAX_BULLETINS";

// The format named `name` (any case); nothing for a name that is none.
std::optional<BulletinFormat> bulletinFormatNamed(std::string_view name);
// "ansi, ascii, utf8, json or html", for messages.
std::string bulletinFormatList();

std::string renderBulletin(const BulletinData& data, BulletinFormat format,
                           BulletinTable table = BulletinTable::Scores);
// The same handed to `sink` as it is made: the JSON and HTML forms (every record, five
// megabytes each for a full score file) a block at a time, the text forms, a screen
// long, whole.
// False when the sink refused it.
bool streamBulletin(const BulletinData& data, BulletinFormat format, BulletinTable table,
                    const BulletinSink& sink);

// The bulletin put in place of the file `path` atomically, made as it is written: the
// JSON and HTML forms are never held whole. False, with `whyNot`, when it could not be
// written; the old file is then left as it was.
bool writeBulletinFile(const std::filesystem::path& path, const BulletinData& data,
                       BulletinFormat format, BulletinTable table, std::string* whyNot = nullptr);

// Rewrites every format's file in `directory`, each atomically, and the league's text
// files when `data` holds a league. Nothing when all were written; otherwise what went
// wrong, one line naming each file that was not.
std::optional<std::string> writeBulletinFiles(const std::filesystem::path& directory,
                                              const BulletinData& data);

// After a recorded game: when the door keeps bulletins (door.bulletinDirectory), they
// are made again from the score file and, on a board in a league, its table. A failure costs the
// bulletins this update and is one bbs.log line; the caller sees nothing of it.
void refreshBulletins(door::DoorContext& door);

}  // namespace gax::frontend
