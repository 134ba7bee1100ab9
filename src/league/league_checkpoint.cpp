/*
 * Builds, signs, writes, parses and checks checkpoints, and counts them together with plain
 * entries in one league table. makeCheckpoint takes a board's unbroken run of entries, digests
 * their keys, sums them into sorted rows and signs the text from signedMessage;
 * whyCheckpointRefused rebuilds that text to verify the signature. Signing, formatting and parsing
 * share the same line writers, so changing one byte of their output invalidates signatures already
 * made. Parsing checks form alone, and a parsed checkpoint still has to pass whyCheckpointRefused
 * before it counts.
 */
#include "league/league_checkpoint.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "league/league_merge.h"
#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kCheckpointWord = "checkpoint";
constexpr std::string_view kRowWord = "row";
constexpr std::string_view kPreamble = "GAX league checkpoint 1\n";
// Both field counts include the leading word, and this one also the signature, which unsignedLine
// leaves out.
constexpr std::size_t kCheckpointFields = 7;
constexpr std::size_t kRowFields = 6;
constexpr char kLineEnd = '\n';

// The row count is taken from the rows themselves, so they must be complete before this is called.
std::string unsignedLine(const Checkpoint& checkpoint) {
  return std::string(kCheckpointWord) + " " + checkpoint.league + " " + checkpoint.board + " " +
         std::to_string(checkpoint.upTo) + " " + toHex(checkpoint.digest) + " " +
         std::to_string(checkpoint.rows.size());
}

// The name is encoded because the line is split into fields again, and it must come back as a
// single one.
std::string rowLine(const CheckpointRow& row) {
  return std::string(kRowWord) + " " + row.home + " " + encodeName(row.callerName) + " " +
         std::to_string(row.games) + " " + std::to_string(row.wins) + " " +
         std::to_string(row.bestCount);
}

// The rows are covered too, so a changed win count or a different row order breaks the signature.
// The signature field is not read, which lets the signer call this while it is still empty and the
// verifier once it is filled.
std::string signedMessage(const Checkpoint& checkpoint) {
  std::string message = std::string(kPreamble) + unsignedLine(checkpoint) + kLineEnd;
  for (const CheckpointRow& row : checkpoint.rows) message += rowLine(row) + kLineEnd;
  return message;
}

bool rowOrder(const CheckpointRow& a, const CheckpointRow& b) {
  return std::tie(a.home, a.callerName) < std::tie(b.home, b.callerName);
}

std::optional<CheckpointRow> parseRow(std::string_view line) {
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields || fields->size() != kRowFields || (*fields)[0] != kRowWord) return std::nullopt;
  std::optional<std::string> name = decodeName((*fields)[2]);
  std::optional<std::uint64_t> games = parseDecimal((*fields)[3], kLargestSequence);
  std::optional<std::uint64_t> wins = parseDecimal((*fields)[4], kLargestSequence);
  std::optional<std::uint64_t> best = parseDecimal((*fields)[5], kMostPieces);
  // A row needs at least one game and no more wins than games: 5 games with 5 wins pass, 5 with 6
  // do not, nor do 0 with 0.
  if (!isBoardTag((*fields)[1]) || !name || !games || !wins || !best || *wins > *games ||
      *games == 0) {
    return std::nullopt;
  }
  CheckpointRow row{std::string((*fields)[1]), std::move(*name), *games, *wins,
                    static_cast<int>(*best)};
  // Writing the row again must give the same bytes. Signatures are verified over rewritten rows
  // rather than the received text, so another spelling of the same values would otherwise go
  // unnoticed.
  if (rowLine(row) != line) return std::nullopt;
  return row;
}

ParsedCheckpoint failure(std::string error) {
  return ParsedCheckpoint{std::nullopt, 0, std::move(error)};
}

}  // namespace

// The keys must be sorted by board, then sequence: the board's first key is found by binary
// search, and the loop walks on from there expecting 1, 2, 3 without a hole.
std::optional<std::string> digestOfKeys(const std::vector<HeldKey>& keys, const std::string& board,
                                        std::uint64_t upTo) {
  auto at = std::partition_point(keys.begin(), keys.end(),
                                 [&](const HeldKey& key) { return key.board < board; });
  Digest digest;
  for (std::uint64_t sequence = 1; sequence <= upTo; ++sequence, ++at) {
    if (at == keys.end() || at->board != board || at->sequence != sequence) return std::nullopt;
    auto next = std::next(at);
    // A repeated sequence means two keys claim one place, and no single digest can stand for both.
    // With 1, 2, 2, 3 held, an upTo of 1 gives a digest, while 2 or 3 gives nothing.
    if (next != keys.end() && next->board == board && next->sequence == sequence) {
      return std::nullopt;
    }
    digest.add(
        std::string_view(reinterpret_cast<const char*>(at->digest.data()), at->digest.size()));
  }
  return digest.finish();
}

std::optional<Checkpoint> makeCheckpoint(const std::vector<EntryLine>& held,
                                         const std::string& league, const std::string& board,
                                         const SigningKey& key) {
  std::vector<EntryLine> covered;
  for (const EntryLine& entry : held) {
    if (entry.entry.board != board) continue;
    // The size equals the last sequence taken, so meeting it again is a repeat: 1, 2, 3, 3 drops
    // the 3 and covers 1 to 2. A gap as in 1, 2, 4 stops at the 4 and also covers 1 to 2. If 1
    // itself is repeated, nothing is left and no checkpoint is made.
    if (entry.entry.sequence == covered.size()) {
      covered.pop_back();  // signed twice: the checkpoint ends before it
      break;
    }
    if (entry.entry.sequence != covered.size() + 1) break;
    covered.push_back(entry);
  }
  if (covered.empty()) return std::nullopt;
  std::vector<HeldKey> keys;
  for (const EntryLine& entry : covered) keys.push_back(keyOf(entry));
  // The digest is dereferenced without a check because covered now holds 1 to its size, each once,
  // which is what digestOfKeys asks for.
  Checkpoint checkpoint{league, board, covered.size(), *digestOfKeys(keys, board, covered.size()),
                        {},     {}};
  for (const LeagueRow& row : leagueTable(covered)) {
    checkpoint.rows.push_back({row.board, row.callerName, row.games, row.wins, row.bestCount});
  }
  // Sorting comes before signing, because the signature covers the order of the rows and
  // parseCheckpointLines refuses any other.
  std::sort(checkpoint.rows.begin(), checkpoint.rows.end(), rowOrder);
  checkpoint.signature = key.sign(signedMessage(checkpoint));
  return checkpoint;
}

std::optional<std::string> whyCheckpointRefused(const Checkpoint& checkpoint,
                                                const LeagueConfig& config) {
  if (checkpoint.league != config.league) return "a checkpoint of another league";
  // The key is looked up for the last sequence covered. For a board whose second key starts at 41,
  // a checkpoint to 60 must be signed with that second key, although it also covers games of the
  // first.
  const RosterKey* key = keyFor(config.roster, checkpoint.board, checkpoint.upTo);
  if (key == nullptr) return "a checkpoint of board " + checkpoint.board + ", not on the roster";
  if (!verifySignature(signedMessage(checkpoint), checkpoint.signature, key->publicKey)) {
    return "a checkpoint of board " + checkpoint.board + " to " + std::to_string(checkpoint.upTo) +
           " not signed by its key for that sequence";
  }
  return std::nullopt;
}

std::vector<std::string> formatCheckpointLines(const Checkpoint& checkpoint) {
  std::vector<std::string> lines{unsignedLine(checkpoint) + " " + toHex(checkpoint.signature)};
  for (const CheckpointRow& row : checkpoint.rows) lines.push_back(rowLine(row));
  return lines;
}

// The space belongs to the test, so that a longer word beginning the same way is not taken for a
// checkpoint.
bool isCheckpointLine(std::string_view line) {
  return line.starts_with(std::string(kCheckpointWord) + " ");
}

// Reads the first line, then as many rows as it announces, and leaves further lines alone. The
// count returned is the rows plus one, which tells the caller where the next checkpoint begins.
ParsedCheckpoint parseCheckpointLines(const std::vector<std::string_view>& lines) {
  if (lines.empty()) return failure("no checkpoint line");
  std::optional<std::vector<std::string_view>> fields = splitFields(lines.front());
  if (!fields || fields->size() != kCheckpointFields || (*fields)[0] != kCheckpointWord) {
    return failure("a checkpoint line is: checkpoint LEAGUE BOARD UPTO DIGEST ROWS SIGNATURE");
  }
  Checkpoint checkpoint;
  checkpoint.league = (*fields)[1];
  checkpoint.board = (*fields)[2];
  std::optional<std::uint64_t> upTo = parseDecimal((*fields)[3], kLargestSequence);
  std::optional<std::string> digest = fromHex((*fields)[4], Digest::kBytes);
  std::optional<std::uint64_t> rows = parseDecimal((*fields)[5], kMostCheckpointRows);
  std::optional<std::string> signature = fromHex((*fields)[6], kSignatureBytes);
  if (!isLeagueName(checkpoint.league) || !isBoardTag(checkpoint.board) || !upTo || *upTo == 0 ||
      !digest || !rows || !signature) {
    return failure("bad field in a checkpoint line");
  }
  // Keeps lines[at] inside the list in the loop below; rows is already bounded by
  // kMostCheckpointRows, so adding 1 cannot overflow.
  if (lines.size() < *rows + 1) return failure("a checkpoint cut short of its rows");
  checkpoint.upTo = *upTo;
  checkpoint.digest = std::move(*digest);
  checkpoint.signature = std::move(*signature);
  for (std::size_t at = 1; at <= *rows; ++at) {
    std::optional<CheckpointRow> row = parseRow(lines[at]);
    if (!row) return failure("bad checkpoint row");
    // Each row must come strictly after the one before, which also rules out the same caller
    // listed twice.
    if (!checkpoint.rows.empty() && !rowOrder(checkpoint.rows.back(), *row)) {
      return failure("checkpoint rows out of order");
    }
    checkpoint.rows.push_back(std::move(*row));
  }
  // Does for the first line what parseRow did for each row. It has to wait until the rows are
  // filled in, since the rewritten line takes its count from them.
  if (formatCheckpointLines(checkpoint).front() != lines.front()) {
    return failure("a checkpoint line not in the one written form");
  }
  return ParsedCheckpoint{std::move(checkpoint), *rows + 1, {}};
}

std::vector<LeagueRow> leagueTable(const std::vector<EntryLine>& entries,
                                   const std::vector<Checkpoint>& checkpoints) {
  if (checkpoints.empty()) return leagueTable(entries);
  std::map<std::string, std::uint64_t> coveredUpTo;
  // Expects one checkpoint a board. With two, the later in the list would set the limit here, yet
  // the rows of both would be added below.
  for (const Checkpoint& checkpoint : checkpoints) coveredUpTo[checkpoint.board] = checkpoint.upTo;
  std::vector<EntryLine> rest;
  for (const EntryLine& entry : entries) {
    auto covered = coveredUpTo.find(entry.entry.board);
    // With a checkpoint to 10, entries 8 to 12 leave 11 and 12 here, as the earlier ones already
    // count through its rows.
    if (covered == coveredUpTo.end() || entry.entry.sequence > covered->second)
      rest.push_back(entry);
  }
  std::map<std::pair<std::string, std::string>, LeagueRow> rows;
  for (LeagueRow& row : leagueTable(rest)) rows[{row.board, row.callerName}] = std::move(row);
  for (const Checkpoint& checkpoint : checkpoints) {
    for (const CheckpointRow& from : checkpoint.rows) {
      // Rows are keyed by home and name, not by the signing board, so one caller may gather games
      // from several checkpoints and the remaining entries. Games and wins add up while the best
      // count is the larger: 5 games with best 7 and 3 games with best 9 become 8 games with best
      // 9.
      LeagueRow& row = rows[{from.home, from.callerName}];
      row.board = from.home;
      row.callerName = from.callerName;
      row.games += from.games;
      row.wins += from.wins;
      row.bestCount = std::max(row.bestCount, from.bestCount);
    }
  }
  std::vector<LeagueRow> table;
  for (auto& [key, row] : rows) table.push_back(std::move(row));
  // The map leaves the rows in order of home and name, so ranking waits until the sums are final.
  rankLeagueRows(table);
  return table;
}

}  // namespace gax::league
