/*
 * Works out what a board holds from its entries, writes that as "have" lines, reads such lines
 * back, and signs or checks the result. summaryOf builds a Summary from the entries, and covers
 * tells from it whether a given sequence is held. signSummary and whySummaryRefused both take
 * their bytes from summaryMessage, so the two sides agree only while that text stays the same for
 * equal content; the sorted map of boards sees to the order of its lines. readHaveLine fills a
 * Summary line by line and keeps the ascending order that covers searches by.
 */
#include "league/league_summary.h"

#include <algorithm>

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kHaveWord = "have";
constexpr std::string_view kSummaryPreamble = "GAX league summary 2\n";
constexpr std::string_view kFromWord = "from";
constexpr char kLineEnd = '\n';
constexpr std::size_t kHaveFixedFields = 3;

std::size_t pastGapCount(const Summary& summary) {
  std::size_t count = 0;
  for (const auto& [board, holding] : summary.boards) count += holding.pastGap.size();
  return count;
}

}  // namespace

// The sequences of a board must come in ascending order, since a new one is compared only with
// upTo and the last one kept. Sequences 1 2 3 5 6 8 give upTo 3 and pastGap 5 6 8.
Summary summaryOf(const std::vector<EntryLine>& held) {
  Summary summary;
  // One allowance shared by all boards: those met first may use it up, and a later board then
  // reports its upTo alone.
  std::size_t pastGapLeft = kMostPastGapInSummary;
  for (const EntryLine& line : held) {
    const LeagueEntry& entry = line.entry;
    BoardHolding& holding = summary.boards[entry.board];
    if (entry.sequence <= holding.upTo) continue;  // a second entry for one sequence
    if (holding.pastGap.empty() && entry.sequence == holding.upTo + 1) {
      holding.upTo = entry.sequence;
      continue;
    }
    // Two entries can share a sequence past the gap too; listing it twice would make a line that
    // readHaveLine refuses.
    if (!holding.pastGap.empty() && holding.pastGap.back() == entry.sequence) continue;
    // Past a gap: kept while there is room; a peer sends the rest again, harmlessly.
    if (holding.pastGap.size() < kMostPastGapPerBoard && pastGapLeft > 0) {
      holding.pastGap.push_back(entry.sequence);
      --pastGapLeft;
    }
  }
  return summary;
}

bool covers(const Summary& summary, const std::string& board, std::uint64_t sequence) {
  auto found = summary.boards.find(board);
  if (found == summary.boards.end()) return false;
  const BoardHolding& holding = found->second;
  if (sequence <= holding.upTo) return true;
  return std::binary_search(holding.pastGap.begin(), holding.pastGap.end(), sequence);
}

std::vector<std::string> formatHaveLines(const Summary& summary) {
  std::vector<std::string> lines;
  for (const auto& [board, holding] : summary.boards) {
    std::string line = std::string(kHaveWord) + " " + board + " " + std::to_string(holding.upTo);
    for (std::uint64_t sequence : holding.pastGap) line += " " + std::to_string(sequence);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::string> readHaveLine(std::string_view line, Summary& summary) {
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields || fields->size() < kHaveFixedFields || (*fields)[0] != kHaveWord) {
    return "a summary line is: have BOARD UPTO [SEQUENCE ...]";
  }
  const std::string board((*fields)[1]);
  if (!isBoardTag(board)) return "bad board tag in a summary";
  if (summary.boards.count(board) != 0) return "board " + board + " twice in a summary";
  if (summary.boards.size() > kMostRosterBoards) return "a summary of too many boards";
  const std::size_t pastGap = fields->size() - kHaveFixedFields;
  // The total is counted again over the boards already read, so the bound holds for the whole
  // summary and not just for one line.
  if (pastGap > kMostPastGapPerBoard || pastGapCount(summary) + pastGap > kMostPastGapInSummary) {
    return "a summary with too many sequences past a gap";
  }
  BoardHolding holding;
  std::optional<std::uint64_t> upTo = parseDecimal((*fields)[2], kLargestSequence);
  if (!upTo) return "bad sequence in a summary";
  holding.upTo = *upTo;
  // Starting at upTo + 1 makes the first sequence listed at least upTo + 2: with an upTo of 3, a 5
  // passes, while a 4 is refused because it should have raised upTo to 4.
  std::uint64_t previous = holding.upTo + 1;
  for (std::size_t at = kHaveFixedFields; at < fields->size(); ++at) {
    std::optional<std::uint64_t> sequence = parseDecimal((*fields)[at], kLargestSequence);
    if (!sequence || *sequence <= previous) return "summary sequences out of order";
    holding.pastGap.push_back(*sequence);
    previous = *sequence;
  }
  // Added only after the whole line has passed, so a refused line leaves the summary as it was.
  summary.boards.emplace(board, std::move(holding));
  return std::nullopt;
}

std::string summaryMessage(const SignedSummary& summary) {
  // The preamble is signed along with the lines, so a change to it makes signatures over the
  // earlier text fail.
  std::string text(kSummaryPreamble);
  text += std::string(kFromWord) + " " + summary.from + " " + std::to_string(summary.time);
  text += kLineEnd;
  for (const std::string& line : formatHaveLines(summary.summary)) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

// The sender, time and holdings must be final by now, as a later change to one of them no longer
// matches the signature.
void signSummary(SignedSummary& summary, const SigningKey& key) {
  summary.signature = key.sign(summaryMessage(summary));
}

std::optional<std::string> whySummaryRefused(const SignedSummary& summary,
                                             const LeagueConfig& config) {
  auto member = config.roster.find(summary.from);
  if (member == config.roster.end()) {
    return "a summary from board " + summary.from + ", which is not on the roster";
  }
  const std::string message = summaryMessage(summary);
  // A board may have several keys on the roster, and one that verifies is enough.
  for (const RosterKey& key : member->second) {
    if (verifySignature(message, summary.signature, key.publicKey)) return std::nullopt;
  }
  return "a summary of board " + summary.from + " that none of its keys signed";
}

}  // namespace gax::league
