/*
 * Turns the --scores options into a command and carries it out on the score file. The take
 * functions fill a ScoreCommand while the command line is read, finishScoreCommand checks its
 * shape, and runScoreCommand refuses it if an error was noted, else does the work. That order
 * matters, because the later steps index the names without checking them again. Names go in as
 * code page 437 and come out as UTF-8. Results go to output.out and problems to output.error, with
 * the exit status telling the two apart.
 */
#include "frontend/score_command.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "door/drop_text.h"
#include "door/upper_case.h"
#include "frontend/bulletin.h"
#include "frontend/scoreboard.h"
#include "league/league_files.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/text/cp437.h"
#include "platform/text/printable_text.h"
#include "platform/text/utf8_text.h"
#include "scores/score_maintenance.h"
#include "scores/score_store.h"

namespace gax::frontend {

namespace {

constexpr int kFailure = EXIT_FAILURE;
constexpr int kJsonIndent = 2;
// A bulletin is a screen or two of text; the JSON form of 32767 records stays below this.
constexpr std::size_t kLargestBulletin = 16 * 1024 * 1024;
// Least widths, not limits: padded lets a longer value push its line out instead of cutting it.
constexpr std::size_t kRecordColumnWidth = 6;
constexpr std::size_t kUserColumnWidth = 7;
constexpr std::size_t kHighScoreColumnWidth = 12;
constexpr std::size_t kGamesColumnWidth = 7;

struct Verb {
  std::string_view name;  // in upper case
  ScoreCommand::Kind kind;
  // True when the verb alone asks for JSON, without --json.
  bool json;
};
// JSON is no kind of its own but List with the flag set, so both verbs run the same code.
// takeScoreVerb compares in upper case, so a name added here in lower case would not be found.
constexpr Verb kVerbs[] = {
    {"LIST", ScoreCommand::Kind::List, false},     {"JSON", ScoreCommand::Kind::List, true},
    {"RENAME", ScoreCommand::Kind::Rename, false}, {"REMOVE", ScoreCommand::Kind::Remove, false},
    {"SEASON", ScoreCommand::Kind::Season, false},
};

// The whole text must be one number: "12x", "+5", " 5" and a value beyond 32 bits give nothing,
// while "-5" gives -5, as stored numbers may carry a sign.
std::optional<std::int32_t> userNumberFrom(std::string_view text) {
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

// What the command's names must be, by its kind and whether --user was given.
std::optional<std::string> shapeProblem(const ScoreCommand& command) {
  const std::size_t names = command.names.size();
  const bool user = command.userNumber.has_value();
  switch (command.kind) {
    case ScoreCommand::Kind::List:
      if (names > 0 || user) return "--scores=list takes no name and no --user";
      break;
    case ScoreCommand::Kind::Rename:
      // Two names pass with or without --user; a single name passes with --user alone, since it is
      // then the new name and the number says whose.
      if (names != 2 && !(user && names == 1)) {
        return "--scores=rename needs the caller's name (or --user=N) and the new name";
      }
      break;
    case ScoreCommand::Kind::Remove:
      // One name, --user, or both together pass; neither would leave nobody to remove.
      if (names > 1 || (names == 0 && !user)) {
        return "--scores=remove needs the caller's name or --user=N";
      }
      break;
    case ScoreCommand::Kind::Season:
      if (names > 1 || user) return "--scores=season takes at most a season's name";
      break;
  }
  // Reached when the names fit, so a command wrong in both ways is told about its names first.
  if (command.json && command.kind != ScoreCommand::Kind::List) {
    return "--json goes with --scores=list";
  }
  return std::nullopt;
}

// A name as a Linux shell gives it, in UTF-8, as the handle holds it: in code page 437.
std::string cp437Name(const std::string& argument) {
  // An argument that cannot be converted is used with the bytes it came with, so it may still
  // match a handle stored that way.
  return platform::text::cp437FromUtf8Text(argument).value_or(argument);
}

// A handle shown on the sysop's terminal: control bytes as '?', in UTF-8.
std::string shownName(std::string_view handle) {
  // The blanks and control bytes are dealt with while the text is still code page 437; the change
  // to UTF-8 comes last.
  return platform::text::utf8FromCp437Text(
      platform::text::printableText(scores::withoutTrailingBlanks(handle)));
}

std::string padded(std::string text, std::size_t width, bool right) {
  // The min keeps the unsigned subtraction from wrapping: width 6 and "42" give 4 blanks, width 6
  // and an eight-character text give 0.
  const std::size_t fill = width - std::min(width, text.size());
  return right ? std::string(fill, ' ') + text : text + std::string(fill, ' ');
}

// One line of the list: the numbers as stored, signs and all, since --user takes them so;
// the handle padded in code page 437 and then put in UTF-8, so that the columns stay.
std::string listLine(const std::string& record, const std::string& handle, const std::string& user,
                     const std::string& highScore, const std::string& games) {
  return padded(record, kRecordColumnWidth, true) + " " +
         platform::text::utf8FromCp437Text(padded(handle, scores::kHandleLength, false)) + " " +
         padded(user, kUserColumnWidth, true) + " " +
         padded(highScore, kHighScoreColumnWidth, true) + " " +
         padded(games, kGamesColumnWidth, true) + "\n";
}

std::string listText(const std::vector<scores::NumberedRecord>& records) {
  // The headings go through listLine too, so they stay over their columns when a width changes.
  // With no records, this line is the whole list.
  std::string text = listLine("Record", "Handle", "User", "High Score", "Games");
  for (const scores::NumberedRecord& numbered : records) {
    const scores::ScoreRecord& record = numbered.record;
    text += listLine(std::to_string(numbered.number), platform::text::printableText(record.handle),
                     std::to_string(record.userNumber), std::to_string(record.highScore),
                     std::to_string(record.gamesPlayed));
  }
  return text;
}

std::string listJson(const std::vector<scores::NumberedRecord>& records) {
  // Made an array explicitly: a default value would be null, and a list without records would
  // print as null instead of []. The ordered type keeps the keys in the order written below.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const scores::NumberedRecord& numbered : records) {
    list.push_back({{"record", numbered.number},
                    {"name", shownName(numbered.record.handle)},
                    {"userNumber", numbered.record.userNumber},
                    {"highScore", numbered.record.highScore},
                    {"gamesPlayed", numbered.record.gamesPlayed}});
  }
  return nlohmann::ordered_json{{"records", list}}.dump(kJsonIndent) + "\n";
}

int listRecords(const ScoreCommand& command, const std::filesystem::path& scoreFile,
                const CommandOutput& output) {
  std::string whyNot;
  bool missing = false;
  std::optional<std::vector<scores::NumberedRecord>> records =
      scores::listRecords(scoreFile, &whyNot, &missing);
  if (!records) {
    output.error("gax: cannot read " + scoreFile.string() + ": " + whyNot + "\n");
    return kFailure;
  }
  // A missing file is no failure: the note goes to the error output, and the empty list still goes
  // to the normal one, so a program reading the JSON gets a valid document.
  if (missing) output.error("gax: there is no " + scoreFile.string() + ": no records\n");
  output.out(command.json ? listJson(*records) : listText(*records));
  return EXIT_SUCCESS;
}

scores::CallerChoice choiceOf(const ScoreCommand& command) {
  scores::CallerChoice who;
  who.userNumber = command.userNumber;
  // Rename's last name is the new one, so its first name is the caller just when there are two.
  // "OLD NEW" gives OLD; "--user=7 NEW" gives number 7 and no name. For remove, a single name is
  // the caller.
  const bool nameGiven = command.kind == ScoreCommand::Kind::Rename ? command.names.size() == 2
                                                                    : command.names.size() == 1;
  if (nameGiven) who.name = cp437Name(command.names.front());
  return who;
}

// "2026-12": the year and month of the local date, which the clock gives as MM-DD-YYYY.
std::string currentYearMonth(platform::Clock& clock) {
  constexpr std::size_t kMonthAt = 0;
  constexpr std::size_t kMonthLength = 2;
  constexpr std::size_t kYearAt = 6;
  constexpr std::size_t kYearLength = 4;
  const std::string date = clock.dateText();
  // The length check also keeps substr from throwing on a text shorter than the year's position.
  // "12-31-2026" has exactly the 10 characters needed.
  if (date.size() < kYearAt + kYearLength) return {};  // refused: a season needs a name
  return date.substr(kYearAt, kYearLength) + "-" + date.substr(kMonthAt, kMonthLength);
}

// gaxtop.ans -> gaxtop-SEASON.ans
std::filesystem::path seasonBulletin(const std::filesystem::path& directory,
                                     std::string_view fileName, const std::string& season) {
  // The check for taken names and the copying both build their paths here, so they agree on which
  // files a season owns.
  const std::filesystem::path name(fileName);
  return directory / (name.stem().string() + "-" + season + name.extension().string());
}

// The season's bulletins keep the table as it was shown: each one there is kept under the
// season's name. Nothing when that is done; otherwise why not.
std::optional<std::string> keepSeasonBulletins(const std::filesystem::path& directory,
                                               const std::string& season) {
  for (const BulletinFormatName& format : kBulletinFormats) {
    const std::filesystem::path current = directory / format.fileName;
    std::error_code error;
    // With an error code, exists answers false instead of throwing. A format with no file here has
    // nothing to keep and does not hold up the others.
    if (!std::filesystem::exists(current, error)) continue;
    std::string whyNot;
    std::optional<std::string> bytes =
        platform::files::readWholeFile(current, kLargestBulletin, &whyNot);
    const std::filesystem::path kept = seasonBulletin(directory, format.fileName, season);
    // The read is tested first, so bytes is not dereferenced when empty, and whyNot holds the
    // reason of whichever step failed. The first failure ends the loop, leaving later formats
    // without a kept copy.
    if (!bytes || !platform::files::replaceFileAtomically(kept, *bytes, &whyNot)) {
      return kept.string() + ": " + whyNot;
    }
  }
  return std::nullopt;
}

std::optional<std::string> seasonBulletinTaken(const std::filesystem::path& directory,
                                               const std::string& season) {
  for (const BulletinFormatName& format : kBulletinFormats) {
    const std::filesystem::path kept = seasonBulletin(directory, format.fileName, season);
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a file that is gone counts as taken
    // too. Each format is checked, even one that has no current bulletin.
    if (std::filesystem::exists(std::filesystem::symlink_status(kept, error))) {
      return kept.string() + " is there already";
    }
  }
  return std::nullopt;
}

// The bulletins of the new season's empty table, with the league's table as it stands.
std::optional<std::string> writeNewSeasonBulletins(const std::filesystem::path& directory,
                                                   const std::filesystem::path& leagueDirectory,
                                                   const std::filesystem::path& scoreFile,
                                                   const CommandOutput& output) {
  const league::LeagueFiles files{leagueDirectory, scoreFile};
  league::LoadedStanding loaded = league::loadLeagueStanding(
      files, [&output](const std::string& line) { output.error("gax: " + line + "\n"); });
  // The empty braces are the new season's table: it is written as empty without reading the score
  // file for it. The standing is moved, as loaded is not used again.
  return writeBulletinFiles(
      directory, BulletinData{std::string(kScoreboardTitle), {}, std::move(loaded.standing)});
}

int closeSeason(const ScoreCommand& command, const std::filesystem::path& leagueDirectory,
                const std::filesystem::path& scoreFile,
                const std::filesystem::path& bulletinDirectory, platform::Clock& clock,
                const CommandOutput& output) {
  const std::string season =
      command.names.empty() ? currentYearMonth(clock) : command.names.front();
  // The name becomes part of file names, so it is judged before a path is built from it. This
  // covers the default name as well as a given one.
  if (std::optional<std::string> problem = scores::seasonNameProblem(season)) {
    output.error("gax: " + *problem + "\n");
    return kFailure;
  }
  if (!bulletinDirectory.empty()) {
    // Looked at before the score file is touched: a clash found after closing would leave the
    // season closed and its bulletins without a name to go under.
    if (std::optional<std::string> taken = seasonBulletinTaken(bulletinDirectory, season)) {
      output.error("gax: the season is not closed: " + *taken + "\n");
      return kFailure;
    }
  }
  const scores::MaintenanceOutcome outcome = scores::closeSeason(scoreFile, season);
  // A season that could not be closed leaves the bulletins as they are, still showing the running
  // table.
  if (!outcome.done) {
    output.error("gax: " + outcome.message + "\n");
    return kFailure;
  }
  output.out("gax: " + outcome.message + "\n");
  if (bulletinDirectory.empty()) return EXIT_SUCCESS;
  // The old bulletins are copied before the new ones take their file names; the other way round,
  // the closed season's table would be lost. If a copy fails, the new ones are not written either.
  std::optional<std::string> failure = keepSeasonBulletins(bulletinDirectory, season);
  if (!failure)
    failure = writeNewSeasonBulletins(bulletinDirectory, leagueDirectory, scoreFile, output);
  if (failure) {
    output.error("gax: the bulletins in " + bulletinDirectory.string() +
                 " are not all up to date: " + *failure + "\n");
    // The score file is closed by now and stays so; the failure status tells of the bulletins
    // alone.
    return kFailure;
  }
  return EXIT_SUCCESS;
}

}  // namespace

void takeScoreVerb(ScoreCommand& command, const std::string& argument, std::string_view verb,
                   bool verbSeen) {
  // The error is noted and reading goes on; a known verb leaves it standing, and
  // finishScoreCommand does not replace it.
  if (verbSeen) command.error = "give one --scores command at a time";
  const std::string wanted = door::upperCaseText(std::string(verb));
  for (const Verb& known : kVerbs) {
    if (wanted == known.name) {
      command.kind = known.kind;
      // Joined with what was there, so --json counts whether it comes before or after
      // --scores=list.
      command.json = command.json || known.json;
      return;
    }
  }
  command.error = "unknown score command \"" + platform::text::printableText(argument) +
                  "\" (list, json, rename, remove or season)";
}

void takeScoreUser(ScoreCommand& command, std::string_view number) {
  // A repeated --user replaces the number before it, but an error from an earlier one remains.
  command.userNumber = userNumberFrom(number);
  if (!command.userNumber) command.error = "--user needs a user number";
}

void finishScoreCommand(ScoreCommand& command, std::vector<std::string> names) {
  command.names = std::move(names);
  // The first check is for mistakes found while reading: they say more than a complaint about
  // names, which may just follow from them.
  if (command.error.empty()) command.error = shapeProblem(command).value_or("");
}

int runScoreCommand(const ScoreCommand& command, const std::filesystem::path& doorDirectory,
                    const std::filesystem::path& bulletinDirectory, platform::Clock& clock,
                    const CommandOutput& output, const std::filesystem::path& leagueDirectory) {
  if (!command.error.empty()) {
    output.error("gax: " + command.error + " (gax --help lists the score commands)\n");
    return kFailure;
  }
  const std::filesystem::path scoreFile = scores::scoreFilePathIn(doorDirectory);
  scores::MaintenanceOutcome outcome;
  // List and season report for themselves and return here; rename and remove leave their outcome
  // to the shared report below.
  switch (command.kind) {
    case ScoreCommand::Kind::List:
      return listRecords(command, scoreFile, output);
    case ScoreCommand::Kind::Season:
      return closeSeason(command, leagueDirectory.empty() ? doorDirectory : leagueDirectory,
                         scoreFile, bulletinDirectory, clock, output);
    case ScoreCommand::Kind::Rename:
      // shapeProblem let one or two names through, so back() exists and is the new name in both
      // forms.
      outcome = scores::renameCaller(scoreFile, choiceOf(command), cp437Name(command.names.back()));
      break;
    case ScoreCommand::Kind::Remove:
      outcome = scores::removeCaller(scoreFile, choiceOf(command));
      break;
  }
  if (!outcome.done) {
    // The message may quote a handle in code page 437, so it is made printable and converted as a
    // whole for the terminal.
    output.error("gax: " +
                 platform::text::utf8FromCp437Text(platform::text::printableText(outcome.message)) +
                 "\n");
    return kFailure;
  }
  output.out(
      "gax: " + platform::text::utf8FromCp437Text(platform::text::printableText(outcome.message)) +
      "\n");
  return EXIT_SUCCESS;
}

}  // namespace gax::frontend
