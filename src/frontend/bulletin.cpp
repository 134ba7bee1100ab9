#include "frontend/bulletin.h"

#include "door/text_display.h"
#include "door/upper_case.h"
#include "frontend/bulletin_json.h"
#include "frontend/bulletin_layout.h"
#include "frontend/bulletin_text.h"
#include "frontend/score_file.h"
#include "platform/files/atomic_file.h"

namespace gax::frontend {

std::optional<BulletinFormat> bulletinFormatNamed(std::string_view name) {
  const std::string wanted = door::upperCaseText(std::string(name));
  for (const BulletinFormatName& known : kBulletinFormats) {
    if (wanted == door::upperCaseText(std::string(known.name))) return known.format;
  }
  return std::nullopt;
}

std::string bulletinFormatList() {
  std::string list;
  for (std::size_t i = 0; i < kBulletinFormats.size(); ++i) {
    if (i > 0) list += i + 1 == kBulletinFormats.size() ? " or " : ", ";
    list += kBulletinFormats[i].name;
  }
  return list;
}

std::string renderBulletin(const BulletinData& data, BulletinFormat format, BulletinTable table) {
  const auto lines = [&data, table] {
    return table == BulletinTable::League ? leagueTableLines(data) : scoreTableLines(data);
  };
  switch (format) {
    case BulletinFormat::Ansi:
      return renderAnsiText(lines());
    case BulletinFormat::Ascii:
      return renderAsciiText(lines());
    case BulletinFormat::Utf8:
      return renderUtf8Text(lines());
    case BulletinFormat::Json:
      return renderJsonBulletin(data);
  }
  return {};
}

namespace {

void writeFiles(const std::filesystem::path& directory, const BulletinData& data,
                BulletinTable table, const auto& files, std::string& failures) {
  for (const BulletinFormatName& file : files) {
    std::string whyNot;
    if (platform::files::replaceFileAtomically(directory / file.fileName,
                                               renderBulletin(data, file.format, table), &whyNot)) {
      continue;
    }
    if (!failures.empty()) failures += "; ";
    failures += std::string(file.fileName) + ": " + whyNot;
  }
}

// The board's league table for the bulletins: nothing on a board without a league,
// and nothing (with one log line) when its table cannot be read.
std::optional<league::LeagueStanding> standingFor(door::DoorContext& door) {
  const league::LeagueFiles files{door.homeDirectory, scoreFilePath(door)};
  league::LoadedStanding loaded = league::loadLeagueStanding(
      files, [&door](const std::string& line) { door::logLine(door, line); });
  if (loaded.present && !loaded.standing) {
    door::logLine(door, "Bulletins: no league table: " + loaded.error);
  }
  return std::move(loaded.standing);
}

}  // namespace

std::optional<std::string> writeBulletinFiles(const std::filesystem::path& directory,
                                              const BulletinData& data) {
  std::string failures;
  writeFiles(directory, data, BulletinTable::Scores, kBulletinFormats, failures);
  if (data.league) {
    const BulletinData leagueData{leagueBulletinTitle(*data.league), {}, data.league};
    writeFiles(directory, leagueData, BulletinTable::League, kLeagueBulletinFiles, failures);
  }
  if (failures.empty()) return std::nullopt;
  return failures;
}

void refreshBulletins(door::DoorContext& door) {
  if (door.bulletinDirectory.empty()) return;
  // Read before the score file is locked: the league's reading takes that lock itself.
  std::optional<league::LeagueStanding> standing = standingFor(door);
  std::string whyNot;
  // The shared lock stays held while the files are written: a game that ends on another
  // node meanwhile is recorded afterwards, and its node's bulletins come after these.
  std::optional<ScoreSnapshot> scores =
      ScoreSnapshot::take(scoreFilePath(door), &whyNot, door.scoreLockWait);
  std::optional<std::string> failure;
  if (!scores) {
    failure = "the score file cannot be read: " + whyNot;
  } else {
    failure = writeBulletinFiles(
        door.bulletinDirectory,
        BulletinData{std::string(kScoreboardTitle), scores->records(), std::move(standing)});
  }
  if (failure) {
    door::logLine(door,
                  "Bulletins in " + door.bulletinDirectory.string() + " not updated: " + *failure);
  }
}

}  // namespace gax::frontend
