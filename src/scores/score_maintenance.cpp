/*
 * Lists, renames and removes the callers in a score file, and closes a season by giving the file
 * another name. Renaming and removing share one path: lock the file, read its records, pick
 * exactly one caller, then write that record back through the same locked file. Closing a season
 * takes the lock too, but works on the file's names and not on its records. Refusals come back as
 * an outcome with a message ready to show, and new names are checked before the file is opened.
 */
#include "scores/score_maintenance.h"

#include <algorithm>
#include <system_error>

#include "scores/score_store.h"

namespace gax::scores {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kSeasonPrefix = "gaxscore-";
constexpr std::string_view kSeasonSuffix = ".dat";

MaintenanceOutcome refused(std::string message) {
  return MaintenanceOutcome{false, std::move(message)};
}

std::string fileNameOf(const std::filesystem::path& scoreFile) {
  return scoreFile.filename().string();
}

// Numbers count places in the file from 1, vacant ones included, so that a number can be used to
// write the record back. With places 1 and 3 taken and 2 vacant, the result holds numbers 1 and 3.
std::vector<NumberedRecord> callersOf(std::string_view fileBytes) {
  const std::vector<std::string_view> places = recordBytesOf(fileBytes);
  std::vector<NumberedRecord> callers;
  for (std::size_t at = 0; at < places.size(); ++at) {
    if (isVacant(places[at])) continue;
    callers.push_back({static_cast<std::int16_t>(at + 1), decodeScoreRecord(places[at])});
  }
  return callers;
}

// Each criterion that is set must match; one that is not set matches every record. The name asked
// for goes through storedName() first, so that it is compared in the form the file would hold.
bool isChosen(const ScoreRecord& record, const CallerChoice& who) {
  if (who.name && withoutTrailingBlanks(record.handle) != storedName(*who.name)) return false;
  return !who.userNumber || record.userNumber == *who.userNumber;
}

std::string describe(const CallerChoice& who) {
  std::string text;
  if (who.name) text = "named \"" + storedName(*who.name) + "\"";
  if (who.userNumber) {
    // With both criteria the text reads like: named "ANN" and with user number 7.
    text += (text.empty() ? "" : " and ") + std::string("with user number ") +
            std::to_string(*who.userNumber);
  }
  return text;
}

// Either `caller` is set, or `whyNot` says why no single record was chosen.
struct Chosen {
  std::optional<NumberedRecord> caller;
  std::string whyNot;
};

// The one record of `callers` that `who` chooses.
Chosen chooseOne(const std::vector<NumberedRecord>& callers, const CallerChoice& who,
                 const std::filesystem::path& scoreFile) {
  std::vector<const NumberedRecord*> matches;
  for (const NumberedRecord& caller : callers) {
    if (isChosen(caller.record, who)) matches.push_back(&caller);
  }
  if (matches.empty())
    return {std::nullopt, "no caller " + describe(who) + " in " + fileNameOf(scoreFile)};
  // Several matches are refused, never settled by taking the first, because the result may be
  // overwritten or removed. The message lists the user numbers so that the next attempt can be
  // narrower.
  if (matches.size() > 1) {
    std::string numbers;
    for (const NumberedRecord* match : matches) {
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(match->record.userNumber);
    }
    return {std::nullopt, std::to_string(matches.size()) + " callers " + describe(who) +
                              " (user numbers " + numbers +
                              "): name one by its user number and its name"};
  }
  return {*matches.front(), {}};
}

// Opens the file under its exclusive lock and finds the one caller chosen.
struct LockedChoice {
  // Kept in the result so that the lock outlives lockAndChoose(): the caller writes through this
  // same file, and what was read still holds at that moment.
  std::optional<LockedScoreFile> file;
  std::vector<NumberedRecord> callers;
  std::optional<NumberedRecord> chosen;
  std::string whyNot;
};

// `chosen` is empty on every failure, and `whyNot` then holds the full message. Callers therefore
// test `chosen` alone before they use `file`.
LockedChoice lockAndChoose(const std::filesystem::path& scoreFile, const CallerChoice& who) {
  LockedChoice result;
  bool missing = false;
  std::string whyNot;
  result.file = LockedScoreFile::openExisting(scoreFile, &whyNot, &missing);
  if (!result.file) {
    result.whyNot = missing
                        ? "no caller " + describe(who) + ": there is no " + fileNameOf(scoreFile)
                        : fileNameOf(scoreFile) + ": " + whyNot;
    return result;
  }
  std::optional<std::string> bytes = result.file->readBytes(&whyNot);
  if (!bytes) {
    result.whyNot = fileNameOf(scoreFile) + " cannot be read: " + whyNot;
    return result;
  }
  result.callers = callersOf(*bytes);
  Chosen chosen = chooseOne(result.callers, who, scoreFile);
  result.chosen = chosen.caller;
  result.whyNot = chosen.whyNot;
  return result;
}

}  // namespace

std::optional<std::vector<NumberedRecord>> listRecords(const std::filesystem::path& scoreFile,
                                                       std::string* whyNot, bool* missing) {
  std::optional<platform::RecordFile> file =
      platform::RecordFile::openForReading(scoreFile, kScoreRecordLength, whyNot, missing);
  if (!file) {
    // A missing file gives an empty list, not a failure, but only where the caller passed
    // `missing`; otherwise it ends as nullopt like any other failure to open.
    if (missing != nullptr && *missing) return std::vector<NumberedRecord>{};
    return std::nullopt;
  }
  std::optional<std::string> bytes = file->readAll(whyNot);
  if (!bytes) return std::nullopt;
  return callersOf(*bytes);
}

// Gives the reason a name is refused, or nothing when it can be used. Length is counted with
// trailing blanks, so a short name padded beyond kHandleLength is refused as well.
std::optional<std::string> handleProblem(std::string_view name) {
  if (withoutTrailingBlanks(name).empty()) return "the new name is empty";
  const bool hasControl = std::any_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character; as unsigned it is accepted.
    const auto byte = static_cast<unsigned char>(c);
    return byte < kFirstPrintable || byte == kDelete;
  });
  if (hasControl) return "the new name holds a control character";
  if (name.size() > kHandleLength) {
    return "the new name is " + std::to_string(name.size()) + " characters long; a name holds " +
           std::to_string(kHandleLength) + " at most";
  }
  return std::nullopt;
}

// The season becomes part of a file name, so the characters are limited to a fixed set. Without a
// slash among them, the new file cannot leave the score file's directory. "spring-2" and "v1.2"
// pass; ".old" and "a..b" do not.
std::optional<std::string> seasonNameProblem(std::string_view season) {
  if (season.empty()) return "the season's name is empty";
  if (season.size() > kLongestSeasonName) {
    return "the season's name is longer than " + std::to_string(kLongestSeasonName) + " characters";
  }
  const bool allAllowed = std::all_of(season.begin(), season.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
  if (!allAllowed || season.front() == '.' || season.find("..") != std::string_view::npos) {
    return "the season's name may hold only letters, digits, '-', '_' and '.' (not at its "
           "start, nor two together)";
  }
  return std::nullopt;
}

// The result lies beside the score file, whatever that file is called: season "spring" gives
// gaxscore-spring.dat in the same directory. A hard link needs both names on one file system.
std::filesystem::path seasonFilePath(const std::filesystem::path& scoreFile,
                                     std::string_view season) {
  return scoreFile.parent_path() /
         (std::string(kSeasonPrefix) + std::string(season) + std::string(kSeasonSuffix));
}

MaintenanceOutcome renameCaller(const std::filesystem::path& scoreFile, const CallerChoice& who,
                                std::string_view newName) {
  if (std::optional<std::string> problem = handleProblem(newName)) return refused(*problem);
  LockedChoice choice = lockAndChoose(scoreFile, who);
  if (!choice.chosen) return refused(choice.whyNot);
  const std::string wanted = storedName(newName);
  for (const NumberedRecord& other : choice.callers) {
    // The chosen record is left out of the search for duplicates, so giving a caller the name it
    // already has succeeds. The search runs under the lock, on the records just read.
    if (other.number != choice.chosen->number &&
        withoutTrailingBlanks(other.record.handle) == wanted) {
      return refused("caller " + std::to_string(other.number) + " (user " +
                     std::to_string(other.record.userNumber) + ") is already named \"" + wanted +
                     "\"");
    }
  }
  // A copy of the whole record: only the handle changes, and the other decoded fields are written
  // back as they were read.
  ScoreRecord renamed = choice.chosen->record;
  const std::string oldName(withoutTrailingBlanks(renamed.handle));
  renamed.handle = makeHandle(newName);
  std::string whyNot;
  if (!choice.file->write(choice.chosen->number, encodeScoreRecord(renamed), &whyNot)) {
    return refused(fileNameOf(scoreFile) + " could not be written: " + whyNot);
  }
  return {true, "record " + std::to_string(choice.chosen->number) + " \"" + oldName +
                    "\" is now \"" + wanted + "\""};
}

MaintenanceOutcome removeCaller(const std::filesystem::path& scoreFile, const CallerChoice& who) {
  LockedChoice choice = lockAndChoose(scoreFile, who);
  if (!choice.chosen) return refused(choice.whyNot);
  std::string whyNot;
  // The record is overwritten in place and nothing moves up, so the other callers keep their
  // record numbers.
  if (!choice.file->write(choice.chosen->number, vacantRecordBytes(), &whyNot)) {
    return refused(fileNameOf(scoreFile) + " could not be written: " + whyNot);
  }
  return {true, "record " + std::to_string(choice.chosen->number) + " \"" +
                    std::string(withoutTrailingBlanks(choice.chosen->record.handle)) + "\" (user " +
                    std::to_string(choice.chosen->record.userNumber) + ") removed"};
}

// The change of name takes two steps: link the new name, then remove the old one. The data has at
// least one name throughout, and a failure at either step is reported as a refusal.
MaintenanceOutcome closeSeason(const std::filesystem::path& scoreFile, std::string_view season) {
  if (std::optional<std::string> problem = seasonNameProblem(season)) return refused(*problem);
  const std::filesystem::path oldSeason = seasonFilePath(scoreFile, season);
  bool missing = false;
  std::string whyNot;
  // Held while the file changes its name: a node waiting for it meanwhile finds, once it
  // has the lock, that the name holds another file now, and records its game there.
  std::optional<LockedScoreFile> file = LockedScoreFile::openExisting(scoreFile, &whyNot, &missing);
  if (!file) {
    if (missing) return refused("there is no " + fileNameOf(scoreFile) + ": no season to close");
    return refused(fileNameOf(scoreFile) + ": " + whyNot);
  }
  file->syncToDisk();
  std::error_code error;
  // A link fails where the name is taken, so an older season is never replaced.
  std::filesystem::create_hard_link(scoreFile, oldSeason, error);
  if (error) {
    return refused(oldSeason.filename().string() + " cannot be made: " + error.message());
  }
  std::filesystem::remove(scoreFile, error);
  if (error) {
    // The link is taken back so that the season stays open under its old name alone. A separate
    // error code keeps the reason in `error` for the message below.
    std::error_code ignored;
    std::filesystem::remove(oldSeason, ignored);
    return refused(fileNameOf(scoreFile) + " cannot be removed: " + error.message());
  }
  return {true, fileNameOf(scoreFile) + " is now " + oldSeason.filename().string() +
                    "; the next game recorded starts a new " + fileNameOf(scoreFile)};
}

}  // namespace gax::scores
