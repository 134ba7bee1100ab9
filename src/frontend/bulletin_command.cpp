#include "frontend/bulletin_command.h"

#include <optional>

#include "door/drop_text.h"
#include "frontend/bulletin.h"
#include "frontend/league_place.h"
#include "frontend/scoreboard.h"
#include "league/league_board.h"
#include "league/league_files.h"
#include "platform/text/printable_text.h"
#include "scores/score_store.h"

namespace gax::frontend {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

int failed(const BulletinStreams& streams, const std::string& message) {
  streams.error("gax: " + message);
  return kFailure;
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

// The board's league table, when it keeps one, with what its reading had to say. A
// table that cannot be read fails a bulletin of the league table (which then says
// only that) and leaves the JSON form without one; a board in no league has none to
// show.
struct LeagueRead {
  std::optional<league::LeagueStanding> standing;
  std::optional<std::string> failure;
  std::vector<std::string> messages;  // for standard error, when there is no failure
};

LeagueRead readLeague(const std::filesystem::path& doorDirectory,
                      const std::filesystem::path& leagueDirectory, bool wanted) {
  const league::LeagueFiles files{leagueDirectory, scores::scoreFilePathIn(doorDirectory)};
  std::vector<std::string> messages;
  league::LoadedStanding loaded = league::loadLeagueStanding(
      files, [&messages](const std::string& line) { messages.push_back("gax: " + line); });
  LeagueRead read{std::move(loaded.standing), std::nullopt, std::move(messages)};
  if (read.standing) return read;
  const std::string why =
      loaded.present ? loaded.error : std::string(league::kConfigFileName) + " is missing";
  if (wanted) {
    read.failure = "no league table: " + why;
  } else if (loaded.present) {
    read.messages.push_back("gax: no league table in the bulletin: " + why);
  }
  return read;
}

}  // namespace

int runBulletinCommand(const CommandLine& commandLine, const std::filesystem::path& doorDirectory,
                       const Settings& settings, const BulletinStreams& streams) {
  const std::string& sysopTitle = settings.bulletinTitle;
  const std::string formatName = commandLine.bulletinFormat.value_or("");
  const std::optional<BulletinFormat> format = bulletinFormatNamed(formatName);
  if (!format) {
    if (formatName.empty()) {
      return failed(streams, "--bulletin needs a format: " + bulletinFormatList());
    }
    return failed(streams, "unknown bulletin format \"" +
                               platform::text::printableText(formatName) + "\" (" +
                               bulletinFormatList() + ")");
  }
  if (commandLine.outputFile && commandLine.outputFile->empty()) {
    return failed(streams, "--output needs a file name");
  }

  // Read before the score file is locked: the league's reading takes that lock itself.
  LeagueRead league =
      readLeague(doorDirectory, leagueDirectoryIn(doorDirectory, settings.leagueDirectory),
                 commandLine.league);
  if (league.failure) return failed(streams, *league.failure);
  for (const std::string& message : league.messages) streams.error(message);

  const std::filesystem::path scoreFile = scores::scoreFilePathIn(doorDirectory);
  std::string whyNot;
  // Held until the bulletin is written, so that it shows the file as it stood then.
  std::optional<scores::ScoreSnapshot> scores = scores::ScoreSnapshot::take(scoreFile, &whyNot);
  if (!scores) return failed(streams, "cannot read " + scoreFile.string() + ": " + whyNot);

  // The JSON and HTML forms hold both tables under the scoreboard's title.
  const bool bothTables = *format == BulletinFormat::Json || *format == BulletinFormat::Html;
  const BulletinTable table =
      commandLine.league && !bothTables ? BulletinTable::League : BulletinTable::Scores;
  // An empty score table is worth a word only where it is shown.
  if (table == BulletinTable::Scores && scores->lengthInBytes() == 0 && scores->records().empty()) {
    streams.error("gax: no scores in " + scoreFile.string() + ": the table is empty");
  }
  if (std::optional<std::string> note = oddLengthNote(*scores, scoreFile)) streams.error(*note);
  const std::string scoresTitle =
      sysopTitle.empty() ? std::string(kScoreboardTitle) : std::string(sysopTitle);
  const std::string defaultTitle =
      table == BulletinTable::League ? leagueBulletinTitle(*league.standing) : scoresTitle;
  const BulletinData data{bulletinTitleFromArgument(commandLine.title.value_or(defaultTitle)),
                          scores->takeRecords(), std::move(league.standing)};
  if (!commandLine.outputFile) {
    return streamBulletin(data, *format, table, streams.out) ? kSuccess : kFailure;
  }
  if (!writeBulletinFile(*commandLine.outputFile, data, *format, table, &whyNot)) {
    return failed(streams, "cannot write the bulletin to " +
                               platform::text::printableText(*commandLine.outputFile) + ": " +
                               whyNot + " (nothing was changed there)");
  }
  return kSuccess;
}

BulletinRun runBulletinCommand(const CommandLine& commandLine,
                               const std::filesystem::path& doorDirectory,
                               const Settings& settings) {
  BulletinRun run;
  const BulletinStreams kept{
      [&run](std::string_view text) {
        run.standardOutput.append(text);
        return true;
      },
      [&run](const std::string& message) { run.messages.push_back(message); }};
  run.exitStatus = runBulletinCommand(commandLine, doorDirectory, settings, kept);
  return run;
}

}  // namespace gax::frontend
