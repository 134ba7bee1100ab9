#include "frontend/bulletin.h"

#include "door/text_display.h"
#include "door/upper_case.h"
#include "frontend/bulletin_html.h"
#include "frontend/bulletin_json.h"
#include "frontend/bulletin_layout.h"
#include "frontend/bulletin_text.h"
#include "frontend/league_place.h"
#include "frontend/scoreboard.h"
#include "platform/files/atomic_file.h"
#include "scores/score_store.h"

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
    // The last separator is " or ", the earlier ones are commas: with four names, i = 1 and 2 add
    // ", " and i = 3 adds " or ".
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
    case BulletinFormat::Html:
      return renderHtmlBulletin(data);
  }
  return {};
}

bool streamBulletin(const BulletinData& data, BulletinFormat format, BulletinTable table,
                    const BulletinSink& sink) {
  if (format == BulletinFormat::Json) return writeJsonBulletin(data, sink);
  if (format == BulletinFormat::Html) return writeHtmlBulletin(data, sink);
  return sink(renderBulletin(data, format, table));
}

bool writeBulletinFile(const std::filesystem::path& path, const BulletinData& data,
                       BulletinFormat format, BulletinTable table, std::string* whyNot) {
  return platform::files::replaceFileAtomically(
      path,
      [&data, format, table](const platform::files::FileSink& sink) {
        return streamBulletin(data, format, table, sink);
      },
      whyNot);
}

namespace {

void writeFiles(const std::filesystem::path& directory, const BulletinData& data,
                BulletinTable table, const auto& files, std::string& failures) {
  for (const BulletinFormatName& file : files) {
    std::string whyNot;
    if (writeBulletinFile(directory / file.fileName, data, file.format, table, &whyNot)) continue;
    if (!failures.empty()) failures += "; ";
    failures += std::string(file.fileName) + ": " + whyNot;
  }
}

// The board's league table for the bulletins: nothing on a board without a league,
// and nothing (with one log line) when its table cannot be read. The store is not
// waited for: an import may hold it for seconds, and the caller waits for this.
league::LoadedStanding standingFor(door::DoorContext& door) {
  const league::LeagueFiles files{leagueDirectoryOf(door), scoreFilePath(door)};
  league::LoadedStanding loaded = league::loadLeagueStanding(
      files, [&door](const std::string& line) { door::logLine(door, line); },
      league::StoreWait::None);
  if (loaded.present && !loaded.standing && !loaded.storeBusy) {
    door::logLine(door, "Bulletins: no league table: " + loaded.error);
  }
  return loaded;
}

// Whether a format's file shows the league table as well as the scores.
bool holdsLeagueTable(BulletinFormat format) {
  return format == BulletinFormat::Json;
}

// While an import holds the league's store, the files that show only the scores are
// brought up to date; those that show the league table keep the table they have until
// the next game finds the store free.
std::optional<std::string> writeScoreOnlyFiles(const std::filesystem::path& directory,
                                               const BulletinData& data) {
  std::vector<BulletinFormatName> scoreOnly;
  for (const BulletinFormatName& file : kBulletinFormats) {
    if (!holdsLeagueTable(file.format)) scoreOnly.push_back(file);
  }
  std::string failures;
  writeFiles(directory, data, BulletinTable::Scores, scoreOnly, failures);
  if (failures.empty()) return std::nullopt;
  return failures;
}

}  // namespace

std::optional<std::string> writeBulletinFiles(const std::filesystem::path& directory,
                                              const BulletinData& data) {
  std::string failures;
  writeFiles(directory, data, BulletinTable::Scores, kBulletinFormats, failures);
  if (data.league) {
    // The records are left empty, as the league files show only the league table. The JSON file is
    // not among them: it was already written in the first pass from the full `data`.
    const BulletinData leagueData{leagueBulletinTitle(*data.league), {}, data.league};
    writeFiles(directory, leagueData, BulletinTable::League, kLeagueBulletinFiles, failures);
  }
  if (failures.empty()) return std::nullopt;
  return failures;
}

void refreshBulletins(door::DoorContext& door) {
  if (door.bulletinDirectory.empty()) return;
  // Read before the score file is locked: the league's reading takes that lock itself.
  league::LoadedStanding league = standingFor(door);
  std::string whyNot;
  // The shared lock stays held while the files are written: a game that ends on another
  // node meanwhile is recorded afterwards, and its node's bulletins come after these.
  std::optional<scores::ScoreSnapshot> scores =
      scores::ScoreSnapshot::take(scoreFilePath(door), &whyNot, door.scoreLockWait);
  std::optional<std::string> failure;
  if (!scores) {
    failure = "the score file cannot be read: " + whyNot;
  } else {
    const std::string title =
        door.bulletinTitle.empty() ? std::string(kScoreboardTitle) : door.bulletinTitle;
    BulletinData data{title, scores->takeRecords(), std::move(league.standing)};
    failure = league.storeBusy ? writeScoreOnlyFiles(door.bulletinDirectory, data)
                               : writeBulletinFiles(door.bulletinDirectory, data);
  }
  if (failure) {
    door::logLine(door,
                  "Bulletins in " + door.bulletinDirectory.string() + " not updated: " + *failure);
  }
}

}  // namespace gax::frontend
