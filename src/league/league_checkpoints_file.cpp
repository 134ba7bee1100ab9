/*
 * Keeps one checkpoint for each board, converts the collection to and from text, and adds what it
 * covers to a summary. A new checkpoint goes through admitCheckpoint or admitCheckpointByDigest,
 * which test the signature under the roster, then the digest, then whether it is newer. Reading
 * the text checks form alone, so checkpointsCountingUnder tests each one against the roster it is
 * given.
 */
#include "league/league_checkpoints_file.h"

#include <algorithm>
#include <string_view>

namespace gax::league {

namespace {

constexpr std::string_view kHeader = "GAX-LEAGUE-CHECKPOINTS 1";
constexpr char kLineEnd = '\n';

// Gives no lines at all when the last one lacks its line end; parseCheckpointsFile then finds no
// header and refuses the text.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) return {};  // cut off: not a file of ours
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string formatCheckpointsFile(const HeldCheckpoints& checkpoints) {
  std::string text(kHeader);
  text += kLineEnd;
  for (const auto& [board, checkpoint] : checkpoints) {
    for (const std::string& line : formatCheckpointLines(checkpoint)) {
      text += line;
      text += kLineEnd;
    }
  }
  return text;
}

std::optional<HeldCheckpoints> parseCheckpointsFile(std::string_view text) {
  std::vector<std::string_view> lines = linesOf(text);
  if (lines.empty() || lines.front() != kHeader) return std::nullopt;
  HeldCheckpoints held;
  // Each turn hands over the remaining lines and moves on by the number used. One checkpoint that
  // does not parse refuses the whole file, and if a board appears twice the later one stays.
  for (std::size_t at = 1; at < lines.size();) {
    ParsedCheckpoint parsed = parseCheckpointLines(std::vector<std::string_view>(
        lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()));
    if (!parsed.checkpoint) return std::nullopt;
    const std::string board = parsed.checkpoint->board;
    held[board] = std::move(*parsed.checkpoint);
    at += parsed.lines;
  }
  return held;
}

std::optional<std::string> admitCheckpoint(HeldCheckpoints& held, const Checkpoint& checkpoint,
                                           const LeagueConfig& config,
                                           const std::vector<HeldKey>& keys, bool& changed) {
  return admitCheckpointByDigest(held, checkpoint, config,
                                 digestOfKeys(keys, checkpoint.board, checkpoint.upTo), changed);
}

std::optional<std::string> admitCheckpointByDigest(HeldCheckpoints& held,
                                                   const Checkpoint& checkpoint,
                                                   const LeagueConfig& config,
                                                   const std::optional<std::string>& digest,
                                                   bool& changed) {
  if (std::optional<std::string> why = whyCheckpointRefused(checkpoint, config)) return why;
  // Without a digest there is nothing to compare, and the signature alone vouches for the
  // contents.
  if (digest && *digest != checkpoint.digest) {
    return "the checkpoint of board " + checkpoint.board + " to " +
           std::to_string(checkpoint.upTo) + " does not match the entries held";
  }
  auto kept = held.find(checkpoint.board);
  // An equal or older checkpoint is no error but changes nothing. The changed flag is set and not
  // cleared here, so a caller can gather it over many calls and must start it at false.
  if (kept != held.end() && kept->second.upTo >= checkpoint.upTo) return std::nullopt;
  held[checkpoint.board] = checkpoint;
  changed = true;
  return std::nullopt;
}

std::vector<Checkpoint> checkpointsCountingUnder(const HeldCheckpoints& held,
                                                 const LeagueConfig& config) {
  std::vector<Checkpoint> counting;
  for (const auto& [board, checkpoint] : held) {
    if (!whyCheckpointRefused(checkpoint, config)) counting.push_back(checkpoint);
  }
  return counting;
}

void addCheckpointsTo(Summary& summary, const std::vector<Checkpoint>& checkpoints) {
  for (const Checkpoint& checkpoint : checkpoints) {
    BoardHolding& holding = summary.boards[checkpoint.board];
    // A summary that already reaches as far is left as it is, so a checkpoint cannot lower upTo.
    if (holding.upTo >= checkpoint.upTo) continue;
    holding.upTo = checkpoint.upTo;
    // What was held past the gap and is now within the run joins it.
    std::erase_if(holding.pastGap,
                  [&holding](std::uint64_t sequence) { return sequence <= holding.upTo; });
    // Relies on pastGap being in rising order. With upTo 3 and 6, 8, 9 past the gap, a checkpoint
    // to 7 removes the 6, then takes in 8 and 9, and upTo ends at 9.
    while (!holding.pastGap.empty() && holding.pastGap.front() == holding.upTo + 1) {
      ++holding.upTo;
      holding.pastGap.erase(holding.pastGap.begin());
    }
  }
}

}  // namespace gax::league
