/*
 * Turns a drop file into numbered lines and converts single lines on request. readDropFile reads
 * the file, strips the byte-order mark, checks the line count and cuts the surplus before it
 * builds the DropFileLines. The conversions then look a line up by its number, counted from 1,
 * without checking it, so a caller asks for lines within linesNeeded or tests has() first.
 * Failures go to the process's fail, which is relied on not to return.
 */
#include "door/drop_file_lines.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "door/drop_file_numbers.h"
#include "door/drop_text.h"
#include "platform/files/text_files.h"

namespace gax::door {

namespace {

// What editors on other systems put before the first line of a UTF-8 file.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCutMark = "...";

void skipByteOrderMark(std::vector<std::string>& lines) {
  if (!lines.empty() && lines.front().starts_with(kUtf8ByteOrderMark)) {
    lines.front().erase(0, kUtf8ByteOrderMark.size());
  }
}

}  // namespace

DropFileLines::DropFileLines(DoorContext& door, std::string fileShown,
                             std::vector<std::string> lines)
    : door_(door), fileShown_(std::move(fileShown)), lines_(std::move(lines)) {}

std::string_view DropFileLines::trimmed(std::size_t lineNumber) const {
  return withoutBlanksAround(text(lineNumber));
}

std::optional<long long> DropFileLines::wholeNumber(std::size_t lineNumber) const {
  std::string_view digits = trimmed(lineNumber);
  // from_chars takes no plus sign.
  if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
  long long value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

std::string DropFileLines::quoted(std::size_t lineNumber) const {
  const std::string& line = text(lineNumber);
  // Shortened before it is cleaned, so a huge line is not copied whole. The cut mark depends on
  // the raw length: 61 bytes show as 60 and the mark.
  std::string shown = printableText(shortenedText(line, kQuotedWidth));
  if (line.size() > kQuotedWidth) shown += kCutMark;
  return "\"" + shown + "\"";
}

double DropFileLines::number(std::size_t lineNumber) const {
  return numberValue(text(lineNumber));
}

std::int16_t DropFileLines::rounded(std::size_t lineNumber, double divisor) const {
  // The division comes before the rounding, and a tie goes to the even neighbour: 25 with divisor
  // 10 gives 2, 35 gives 4.
  std::optional<std::int16_t> value = roundToInt16(number(lineNumber) / divisor);
  if (!value) {
    fail(lineNumber, quoted(lineNumber) + " gives a number outside -32768 to 32767.");
  }
  return *value;
}

std::optional<std::int16_t> DropFileLines::roundedIfInRange(std::size_t lineNumber) const {
  return roundToInt16(number(lineNumber));
}

std::int16_t DropFileLines::clamped(std::size_t lineNumber, double divisor) const {
  const double value = number(lineNumber) / divisor;
  std::optional<std::int16_t> inRange = roundToInt16(value);
  if (inRange) return *inRange;
  // The sign picks the bound, also for a number so large that it was read as infinity: 99999 gives
  // 32767, -99999 gives -32768.
  return value > 0 ? std::numeric_limits<std::int16_t>::max()
                   : std::numeric_limits<std::int16_t>::min();
}

void DropFileLines::fail(std::size_t lineNumber, const std::string& problem) const {
  door_.devices.process.fail(fileShown_ + " line " + std::to_string(lineNumber) + ": " + problem);
  std::abort();  // not reached: the compiler cannot see through the virtual call
}

DropFileLines readDropFile(DoorContext& door, const std::filesystem::path& path,
                           std::size_t linesNeeded, std::size_t linesKept) {
  const std::string fileShown = path.lexically_normal().string();
  std::optional<std::vector<std::string>> lines = platform::readTextLines(path);
  if (!lines) door.devices.process.fail("Cannot read the drop file " + fileShown + ".");
  // Left in place, the mark would make a number on the first line read as 0.
  skipByteOrderMark(*lines);
  if (lines->size() < linesNeeded) {
    door.devices.process.fail(fileShown + " line " + std::to_string(lines->size() + 1) +
                              ": missing (the door reads " + std::to_string(linesNeeded) +
                              " lines; the file has " + std::to_string(lines->size()) + ").");
  }
  // has() answers false for the lines cut here, just as for lines the file never had.
  if (lines->size() > linesKept) lines->resize(linesKept);
  return DropFileLines(door, fileShown, std::move(*lines));
}

void setUserNumber(DoorSession& session, const DropFileLines& lines, std::size_t lineNumber) {
  const std::optional<std::int16_t> number = lines.roundedIfInRange(lineNumber);
  // 40000 gives user number 0 with both flags set; a line without a number gives 0 with both
  // clear.
  session.userNumber = number.value_or(0);
  session.numberDidNotFit = !number.has_value();
  session.knownByName = session.numberDidNotFit;
}

std::int16_t nodeNumberOf(const DropFileLines& lines, std::size_t lineNumber) {
  constexpr long long kHighestNode = 32767;
  if (!lines.has(lineNumber)) return 0;
  const std::optional<long long> node = lines.wholeNumber(lineNumber);
  // The range check comes before the cast, which could otherwise change the value: 40000 gives 0,
  // as do "0" and "3.5".
  if (!node || *node < 1 || *node > kHighestNode) return 0;
  return static_cast<std::int16_t>(*node);
}

}  // namespace gax::door
