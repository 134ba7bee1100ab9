#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"

namespace gax::door {

// The lines of a drop file that has been read, with the conversions its fields need.
// A field that cannot be converted is a fatal error naming the file and the line.
class DropFileLines {
 public:
  DropFileLines(DoorContext& door, std::string fileShown, std::vector<std::string> lines);

  // Whether the file has that line (the longer forms of a drop file have more).
  bool has(std::size_t lineNumber) const { return lineNumber >= 1 && lineNumber <= lines_.size(); }
  const std::string& text(std::size_t lineNumber) const { return lines_[lineNumber - 1]; }
  // The line without the blanks around it.
  std::string_view trimmed(std::size_t lineNumber) const;
  double number(std::size_t lineNumber) const;
  // The whole line as a whole number (blanks around it allowed); nothing otherwise.
  std::optional<long long> wholeNumber(std::size_t lineNumber) const;
  // Rounded to a whole number; outside 16 bits is fatal.
  std::int16_t rounded(std::size_t lineNumber, double divisor = 1.0) const;
  // The same, or nothing for a number outside -32768 to 32767.
  std::optional<std::int16_t> roundedIfInRange(std::size_t lineNumber) const;
  // Rounded to a whole number, and held within 16 bits: boards write a very large time
  // for a caller whose time is not limited.
  std::int16_t clamped(std::size_t lineNumber, double divisor = 1.0) const;

  // The line as a message quotes it: in double quotes, each control byte shown as '?'
  // and cut after kQuotedWidth bytes, so that a line of junk can neither reprogram the
  // sysop's terminal nor bury the message under megabytes.
  std::string quoted(std::size_t lineNumber) const;
  static constexpr std::size_t kQuotedWidth = 60;

  [[noreturn]] void fail(std::size_t lineNumber, const std::string& problem) const;

 private:
  DoorContext& door_;
  std::string fileShown_;
  std::vector<std::string> lines_;
};

// Line `lineNumber` as a node number 1 to 32767, or 0 when the file has no such line or
// it holds anything else.
// The caller's user number from `lineNumber`. Boards with many users write numbers
// that the score file's 16 bits cannot hold: such a caller is known by name instead.
void setUserNumber(DoorSession& session, const DropFileLines& lines, std::size_t lineNumber);
std::int16_t nodeNumberOf(const DropFileLines& lines, std::size_t lineNumber);

// Reads the drop file at `path`: fewer than `linesNeeded` lines is fatal, lines after
// `linesKept` are dropped. A UTF-8 byte-order mark before the first line is skipped.
DropFileLines readDropFile(DoorContext& door, const std::filesystem::path& path,
                           std::size_t linesNeeded, std::size_t linesKept);

}  // namespace gax::door
