#include "frontend/bulletin_command.h"

#include <optional>

#include "door/drop_text.h"
#include "frontend/bulletin.h"
#include "frontend/league_place.h"
#include "frontend/scoreboard.h"
#include "league/league_board.h"
#include "league/league_files.h"
#include "platform/files/atomic_file.h"
#include "scores/score_store.h"

namespace gax::frontend {

namespace {

constexpr int kFailure = 1;

BulletinRun failed(std::string message) {
  return BulletinRun{kFailure, {}, {"gax: " + std::move(message)}};
}

// Said of a file whose length the records do not divide: it is read as the scoreboard
// reads it, so that the bulletin shows what the callers see.
std::optional<std::string> oddLengthNote(const scores::ScoreSnapshot& scores,
                                         const std::filesystem::path& scoreFile) {
  if (scores.lengthInBytes() % scores::kScoreRecordLength == 0) return std::nullopt;
  return "gax: " + scoreFile.string() + " is " + std::to_string(scores.lengthInBytes()) +
         " bytes long, not a whole number of " + std::to_string(scores::kScoreRecordLength) +
         "-byte records: read as " + std::to_string(scores.records().size()) +
         " records, as the scoreboard reads it";
}

// The board's league table, when it keeps one: its problems said on standard error.
// A table that cannot be read fails a bulletin of the league table (and leaves the
// JSON form without one); a board in no league has none to show.
struct LeagueRead {
  std::optional<league::LeagueStanding> standing;
  std::optional<std::string> failure;
};

LeagueRead readLeague(const std::filesystem::path& doorDirectory,
                      const std::filesystem::path& leagueDirectory, bool wanted,
                      std::vector<std::string>& messages) {
  const league::LeagueFiles files{leagueDirectory, scores::scoreFilePathIn(doorDirectory)};
  league::LoadedStanding loaded = league::loadLeagueStanding(
      files, [&messages](const std::string& line) { messages.push_back("gax: " + line); });
  LeagueRead read{std::move(loaded.standing), std::nullopt};
  if (read.standing) return read;
  const std::string why =
      loaded.present ? loaded.error : std::string(league::kConfigFileName) + " is missing";
  if (wanted) {
    read.failure = "no league table: " + why;
  } else if (loaded.present) {
    messages.push_back("gax: no league table in the bulletin: " + why);
  }
  return read;
}

}  // namespace

BulletinRun runBulletinCommand(const CommandLine& commandLine,
                               const std::filesystem::path& doorDirectory,
                               const Settings& settings) {
  const std::string& sysopTitle = settings.bulletinTitle;
  const std::string formatName = commandLine.bulletinFormat.value_or("");
  const std::optional<BulletinFormat> format = bulletinFormatNamed(formatName);
  if (!format) {
    if (formatName.empty()) return failed("--bulletin needs a format: " + bulletinFormatList());
    return failed("unknown bulletin format \"" + door::printableText(formatName) + "\" (" +
                  bulletinFormatList() + ")");
  }
  if (commandLine.outputFile && commandLine.outputFile->empty()) {
    return failed("--output needs a file name");
  }

  std::vector<std::string> leagueMessages;
  // Read before the score file is locked: the league's reading takes that lock itself.
  LeagueRead league =
      readLeague(doorDirectory, leagueDirectoryIn(doorDirectory, settings.leagueDirectory),
                 commandLine.league, leagueMessages);
  if (league.failure) return failed(*league.failure);

  const std::filesystem::path scoreFile = scores::scoreFilePathIn(doorDirectory);
  std::string whyNot;
  // Held until the bulletin is written, so that it shows the file as it stood then.
  std::optional<scores::ScoreSnapshot> scores = scores::ScoreSnapshot::take(scoreFile, &whyNot);
  if (!scores) return failed("cannot read " + scoreFile.string() + ": " + whyNot);

  BulletinRun run;
  run.messages = std::move(leagueMessages);
  // The JSON and HTML forms hold both tables under the scoreboard's title.
  const bool bothTables = *format == BulletinFormat::Json || *format == BulletinFormat::Html;
  const BulletinTable table =
      commandLine.league && !bothTables ? BulletinTable::League : BulletinTable::Scores;
  // An empty score table is worth a word only where it is shown.
  if (table == BulletinTable::Scores && scores->lengthInBytes() == 0 && scores->records().empty()) {
    run.messages.push_back("gax: no scores in " + scoreFile.string() + ": the table is empty");
  }
  if (std::optional<std::string> note = oddLengthNote(*scores, scoreFile)) {
    run.messages.push_back(*note);
  }
  const std::string scoresTitle =
      sysopTitle.empty() ? std::string(kScoreboardTitle) : std::string(sysopTitle);
  const std::string defaultTitle =
      table == BulletinTable::League ? leagueBulletinTitle(*league.standing) : scoresTitle;
  const BulletinData data{bulletinTitleFromArgument(commandLine.title.value_or(defaultTitle)),
                          scores->records(), std::move(league.standing)};
  std::string bulletin = renderBulletin(data, *format, table);
  if (!commandLine.outputFile) {
    run.standardOutput = std::move(bulletin);
    return run;
  }
  if (!platform::replaceFileAtomically(*commandLine.outputFile, bulletin, &whyNot)) {
    BulletinRun failure =
        failed("cannot write the bulletin to " + door::printableText(*commandLine.outputFile) +
               ": " + whyNot + " (nothing was changed there)");
    failure.messages.insert(failure.messages.begin(), run.messages.begin(), run.messages.end());
    return failure;
  }
  return run;
}

}  // namespace gax::frontend
