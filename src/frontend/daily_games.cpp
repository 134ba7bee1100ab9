/*
 * Keeps a count per caller and day in fixed-length text lines. The one entry point opens the file
 * under an exclusive lock, scans its lines for the caller's line of the day, and writes back
 * either that line or one it may take over. Parsing and formatting share the column constants
 * below, so a change of layout has to be made there. Nothing is written once the limit is reached.
 */
#include "frontend/daily_games.h"

#include <charconv>
#include <optional>

#include "door/drop_text.h"
#include "door/upper_case.h"
#include "platform/files/record_file.h"

namespace gax::frontend {

namespace {

constexpr std::size_t kDateLength = 10;  // "MM-DD-YYYY"
constexpr std::size_t kNameAt = kDateLength + 1;
constexpr std::size_t kNameLength = 31;
constexpr std::size_t kCountAt = kNameAt + kNameLength + 1;
constexpr std::size_t kCountLength = 4;
// The columns add up to 10 + 1 + 31 + 1 + 4, and the line end makes 48.
static_assert(kCountAt + kCountLength + 1 == kDailyRecordLength);
constexpr std::int64_t kMaxCount = 9999;

struct DailyLine {
  std::string date;
  std::string name;  // as written, blanks that pad it dropped
  std::int64_t count = 0;
};

// Text of nothing but blanks or zero bytes gives an empty string.
std::string trimmedRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \0", std::string_view::npos, 2);
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// A line as the file holds it; a damaged count reads as 0, as if the line were new.
DailyLine parsed(const std::string& record) {
  DailyLine line{record.substr(0, kDateLength), trimmedRight(record.substr(kNameAt, kNameLength))};
  const std::string_view count = std::string_view(record).substr(kCountAt, kCountLength);
  const std::size_t first = count.find_first_not_of(' ');
  if (first != std::string_view::npos) {
    std::from_chars(count.data() + first, count.data() + count.size(), line.count);
  }
  return line;
}

std::string formatted(std::string_view date, std::string_view name, std::int64_t count) {
  std::string record(kDailyRecordLength, ' ');
  record.replace(0, kDateLength, date.substr(0, kDateLength));
  const std::string shown = door::printableText(name).substr(0, kNameLength);
  record.replace(kNameAt, shown.size(), shown);
  // The cap keeps the number within its four columns; it is set flush right, so that 7 lands in
  // the last of them.
  const std::string digits = std::to_string(count < kMaxCount ? count : kMaxCount);
  record.replace(kCountAt + kCountLength - digits.size(), digits.size(), digits);
  record.back() = '\n';
  return record;
}

// The wanted name goes through the same conversion and cut as when it was written, or a long name
// would never match its own line. Names alike in their first 31 characters share a line.
bool sameCaller(const DailyLine& line, std::string_view name) {
  const std::string wanted = door::printableText(name).substr(0, kNameLength);
  return door::upperCaseText(line.name) == door::upperCaseText(trimmedRight(wanted));
}

}  // namespace

DailyGame countGameToday(const std::filesystem::path& file, std::string_view dateText,
                         std::string_view callerName, std::int64_t limit, std::string* whyNot,
                         std::chrono::milliseconds lockWait) {
  std::optional<platform::RecordFile> records = platform::RecordFile::open(
      file, kDailyRecordLength, platform::FileLock::Exclusive, whyNot, lockWait);
  if (!records) return DailyGame::Unknown;
  const auto lines = static_cast<std::int32_t>(records->lengthInBytes() / kDailyRecordLength);
  std::int32_t place = lines + 1;  // a new line at the end, unless one can be used
  std::int64_t count = 0;
  for (std::int32_t number = 1; number <= lines; ++number) {
    const std::optional<std::string> record = records->readRecord(number);
    if (!record) {
      if (whyNot != nullptr) *whyNot = "line " + std::to_string(number) + " cannot be read";
      return DailyGame::Unknown;
    }
    const DailyLine line = parsed(*record);
    if (line.date == dateText && sameCaller(line, callerName)) {
      place = number;
      count = line.count;
      break;
    }
    if (line.date != dateText && place > lines) place = number;  // an earlier day's
  }
  // With a limit of 3, a count of 2 is written back as 3 and the game allowed; the next call finds
  // 3 and stops here.
  if (count >= limit) return DailyGame::LimitReached;
  if (!records->writeRecord(place, formatted(dateText, callerName, count + 1), whyNot)) {
    return DailyGame::Unknown;
  }
  return DailyGame::Counted;
}

}  // namespace gax::frontend
