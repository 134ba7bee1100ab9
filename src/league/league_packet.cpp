/*
 * Turns packets of two text versions into entries and back. parsePacket checks the size and the
 * header, then readBody takes lines one at a time from a LineReader: version 2 passes through the
 * from line, the have lines and the signature line before its entries, while version 1 starts at
 * the entries. A packet is accepted only at an end line that counts the body and closes the text;
 * otherwise the result carries just an error and a line number. The summary signature is decoded
 * here but not verified, and the formatters must count lines as readBody does.
 */
#include "league/league_packet.h"

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kEndWord = "end ";
constexpr std::string_view kFromWord = "from";
constexpr std::string_view kHaveWord = "have ";
constexpr std::string_view kSignatureWord = "summary-signature ";
constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::size_t kFromFields = 3;
// Counted from zero, so a checkpoint line needs at least six fields before this one can be read.
constexpr std::size_t kCheckpointRowsField = 5;
// "end " and the digits of the largest count of lines.
constexpr std::size_t kLongestEndLine = 32;

ParsedPacket failure(std::string error, std::size_t line = 0) {
  ParsedPacket parsed;
  parsed.error = std::move(error);
  parsed.line = line;
  return parsed;
}

// The text's lines, each without its end (LF, or CR LF); nothing after the last LF.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool atEnd() const { return text_.empty(); }
  std::size_t number() const { return number_; }
  // The next line; nothing when the text ends without a line end.
  std::optional<std::string_view> next() {
    // Counted before the search, so a line that is cut off has its number too; the first line is
    // 1.
    ++number_;
    const std::size_t end = text_.find(kLineEnd);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    // Takes off one carriage return at most, so an entry line has the same bytes whether the
    // packet came with LF or CR LF.
    if (!line.empty() && line.back() == kCarriageReturn) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  std::size_t number_ = 0;
};

// Returns the error text, so an empty result means success; the summary is written only once all
// the fields have passed.
std::optional<std::string> readFromLine(std::string_view line, SignedSummary& summary) {
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields || fields->size() != kFromFields || (*fields)[0] != kFromWord) {
    return "a version 2 packet's second line is: from TAG TIME";
  }
  if (!isBoardTag((*fields)[1])) return "bad board tag in the from line";
  std::optional<std::uint64_t> time = parseDecimal((*fields)[2], kLatestTime);
  if (!time) return "bad time in the from line";
  summary.from = (*fields)[1];
  summary.time = static_cast<std::int64_t>(*time);
  return std::nullopt;
}

// A checkpoint line and the rows after it, into `checkpoints`; the error, or nothing.
std::optional<std::string> readCheckpoint(std::string_view line, LineReader& lines,
                                          std::vector<Checkpoint>& checkpoints,
                                          std::size_t& bodyLines) {
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  std::optional<std::uint64_t> rows;
  if (fields && fields->size() > kCheckpointRowsField) {
    // The limit bounds how many lines the loop below gathers for one checkpoint.
    rows = parseDecimal((*fields)[kCheckpointRowsField], kMostCheckpointRows);
  }
  if (!rows) return "bad checkpoint line";
  std::vector<std::string_view> group{line};
  for (std::uint64_t row = 0; row < *rows; ++row) {
    std::optional<std::string_view> next = lines.next();
    if (!next) return "a checkpoint cut short of its rows";
    group.push_back(*next);
  }
  ParsedCheckpoint parsed = parseCheckpointLines(group);
  if (!parsed.checkpoint) return parsed.error;
  checkpoints.push_back(std::move(*parsed.checkpoint));
  // Counts the checkpoint line and its rows, 4 for 3 rows; the caller therefore skips its own
  // increment.
  bodyLines += group.size();
  return std::nullopt;
}

// The lines after the header up to the end line: entries, and in version 2 the summary
// first and lines of other kinds skipped.
ParsedPacket readBody(LineReader& lines, bool withSummary) {
  ParsedPacket packet;
  std::vector<EntryLine> entries;
  std::size_t bodyLines = 0;
  enum class Part { From, Summary, Entries } part = withSummary ? Part::From : Part::Entries;
  SignedSummary summary;
  while (!lines.atEnd()) {
    std::optional<std::string_view> read = lines.next();
    // Taken before readCheckpoint reads on, so an error in the rows is reported at the checkpoint
    // line.
    const std::size_t at = lines.number();
    if (!read) return failure("cut off in the middle of a line", at);
    const std::string_view line = *read;
    if (line.size() > kLongestLine) return failure("line too long", at);
    if (part == Part::From) {
      if (std::optional<std::string> error = readFromLine(line, summary))
        return failure(*error, at);
      part = Part::Summary;
    } else if (part == Part::Summary && line.starts_with(kHaveWord)) {
      if (std::optional<std::string> error = readHaveLine(line, summary.summary)) {
        return failure(*error, at);
      }
    } else if (part == Part::Summary) {
      if (!line.starts_with(kSignatureWord)) return failure("no summary-signature line", at);
      std::optional<std::string> signature =
          fromHex(line.substr(kSignatureWord.size()), kSignatureBytes);
      if (!signature) return failure("bad summary signature field", at);
      summary.signature = std::move(*signature);
      part = Part::Entries;
    } else if (line.starts_with(kEndWord)) {
      std::optional<std::uint64_t> count =
          parseDecimal(line.substr(kEndWord.size()), kLargestPacket);
      // In version 2, a from line, 2 have lines, the signature line, a checkpoint of 3 rows and 5
      // entries give 1 + 2 + 1 + 4 + 5 = 13; the header and the end line are left out.
      const std::size_t counted = withSummary ? bodyLines : entries.size();
      if (!count || *count != counted) return failure("the end line does not count the lines", at);
      if (!lines.atEnd()) return failure("text after the end line", at + 1);
      packet.entries = std::move(entries);
      if (withSummary) packet.summary = std::move(summary);
      return packet;
    } else if (withSummary && isCheckpointLine(line)) {
      std::optional<std::string> error = readCheckpoint(line, lines, packet.checkpoints, bodyLines);
      if (error) return failure(*error, at);
      continue;
    } else if (ParsedEntry parsed = parseEntryLine(line); parsed.entry) {
      // The line is copied because the view points into the packet's text; the empty signer makes
      // mergeEntries check the signature.
      entries.push_back(EntryLine{std::move(*parsed.entry), std::string(line), {}});
    } else if (withSummary && !line.starts_with("entry ")) {
      // Skipped lines still count in bodyLines, so the end line must include them. A malformed
      // line that begins as an entry is an error instead.
      ++packet.skippedLines;
    } else {
      return failure(parsed.error, at);
    }
    ++bodyLines;
  }
  return failure("cut off: no end line");
}

}  // namespace

ParsedPacket parsePacket(std::string_view text) {
  if (text.size() > kLargestPacket) return failure("larger than a packet can be");
  if (text.empty()) return failure("empty");
  LineReader lines(text);
  std::optional<std::string_view> header = lines.next();
  if (!header) return failure("cut off in the middle of a line", 1);
  if (*header != kPacketHeader && *header != kSummaryPacketHeader) {
    return failure("not a GAX league packet (no GAX-LEAGUE 1 or 2 line)", 1);
  }
  return readBody(lines, *header == kSummaryPacketHeader);
}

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

std::string formatSummaryPacket(const SignedSummary& summary, const std::vector<EntryLine>& entries,
                                const std::vector<Checkpoint>& checkpoints) {
  std::string text(kSummaryPacketHeader);
  text += kLineEnd;
  text += std::string(kFromWord) + " " + summary.from + " " + std::to_string(summary.time);
  text += kLineEnd;
  const std::vector<std::string> have = formatHaveLines(summary.summary);
  for (const std::string& line : have) {
    text += line;
    text += kLineEnd;
  }
  text += std::string(kSignatureWord) + toHex(summary.signature);
  text += kLineEnd;
  std::size_t checkpointLines = 0;
  for (const Checkpoint& checkpoint : checkpoints) {
    for (const std::string& line : formatCheckpointLines(checkpoint)) {
      text += line;
      text += kLineEnd;
      ++checkpointLines;
    }
  }
  for (const EntryLine& entry : entries) {
    text += entry.line;
    text += kLineEnd;
  }
  text += kEndWord;
  // The 2 is the from line and the signature line; the sum must equal bodyLines in readBody, or
  // the packet is refused.
  text += std::to_string(2 + have.size() + checkpointLines + entries.size());
  text += kLineEnd;
  return text;
}

// The allowance comes on top of the end line already in the text, which leaves room for its count
// to gain digits as entries are added.
std::size_t summaryPacketOverhead(const SignedSummary& summary) {
  // The packet without entries, and the longest end line it can have instead of its own.
  return formatSummaryPacket(summary, {}).size() + kLongestEndLine;
}

}  // namespace gax::league
