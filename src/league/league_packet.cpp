/*
 * Reads and writes a packet: a header line, one line for each entry, and an end line with their
 * count. parsePacket takes all or nothing, and its first bad line refuses the whole text.
 * formatPacket writes the kept lines back unchanged, in the order given.
 */
#include "league/league_packet.h"

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kEndWord = "end ";
constexpr char kLineEnd = '\n';

ParsedPacket failure(std::string error, std::size_t line = 0) {
  return ParsedPacket{std::nullopt, std::move(error), line};
}

}  // namespace

ParsedPacket parsePacket(std::string_view text) {
  if (text.size() > kLargestPacket) return failure("larger than a packet can be");
  std::vector<EntryLine> entries;
  std::size_t lineNumber = 0;
  bool ended = false;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find(kLineEnd);
    // Each line needs its line end, the last one too: a text that stops right after "end 2" is
    // refused as cut off.
    if (end == std::string_view::npos)
      return failure("cut off in the middle of a line", lineNumber);
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (ended) return failure("text after the end line", lineNumber);
    if (line.size() > kLongestLine) return failure("line too long", lineNumber);
    if (lineNumber == 1) {
      if (line != kPacketHeader)
        return failure("not a GAX league packet (no GAX-LEAGUE 1 line)", 1);
      continue;
    }
    if (line.substr(0, kEndWord.size()) == kEndWord) {
      std::optional<std::uint64_t> count =
          parseDecimal(line.substr(kEndWord.size()), kLargestPacket);
      // The count shows that no entry line was lost: "end 2" is accepted after exactly two
      // entries.
      if (!count || *count != entries.size()) {
        return failure("the end line does not count the entries", lineNumber);
      }
      ended = true;
      continue;
    }
    ParsedEntry parsed = parseEntryLine(line);
    if (!parsed.entry) return failure(parsed.error, lineNumber);
    // The line is copied because `text` is only a view of the caller's bytes.
    entries.push_back(EntryLine{std::move(*parsed.entry), std::string(line)});
  }
  if (lineNumber == 0) return failure("empty");
  if (!ended) return failure("cut off: no end line");
  return ParsedPacket{std::move(entries), {}, 0};
}

// An empty list gives the header and "end 0", which parsePacket reads back as a packet without
// entries.
std::string formatPacket(const std::vector<EntryLine>& entries) {
  std::string text(kPacketHeader);
  text += kLineEnd;
  for (const EntryLine& entry : entries) {
    text += entry.line;
    text += kLineEnd;
  }
  text += kEndWord;
  text += std::to_string(entries.size());
  text += kLineEnd;
  return text;
}

}  // namespace gax::league
