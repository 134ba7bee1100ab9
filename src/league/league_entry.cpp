/*
 * Turns one league game between its LeagueEntry form and its single line of text, and signs and
 * verifies it. Writing, signing and verifying all go through unsignedLine, so the signed bytes and
 * the written line cannot drift apart. Reading runs the other way: parseEntryLine splits the line,
 * readFields checks and converts the parts, and the result is written again and compared with the
 * input. Nothing is kept between calls.
 */
#include "league/league_entry.h"

#include <array>
#include <vector>

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kEntryWord = "entry";
// Covered by the signature but not written into the line; changing it makes existing signatures
// fail to verify.
constexpr std::string_view kSignaturePreamble = "GAX league entry 1\n";
constexpr std::string_view kWin = "win";
constexpr std::string_view kLoss = "loss";
constexpr std::string_view kComputer = "computer";
constexpr std::string_view kSysop = "sysop";
constexpr std::string_view kCaller = "caller";

// Positions in the written line. unsignedLine lists its values in the same order, so the two must
// change together.
enum Field : std::size_t {
  kWordField,
  kLeagueField,
  kBoardField,
  kSequenceField,
  kTimeField,
  kNameField,
  kCallerCountField,
  kOpponentCountField,
  kOutcomeField,
  kOpponentField,
  kSignatureField,
  kFieldCount
};

std::string_view outcomeWord(Outcome outcome) {
  return outcome == Outcome::Win ? kWin : kLoss;
}

std::string_view opponentWord(OpponentKind opponent) {
  switch (opponent) {
    case OpponentKind::Computer:
      return kComputer;
    case OpponentKind::Sysop:
      return kSysop;
    case OpponentKind::Caller:
      return kCaller;
  }
  // Reached only by a value outside the enumeration, since each named kind returns above.
  return kComputer;
}

std::string unsignedLine(const LeagueEntry& entry) {
  // The entry word goes in front and the signature is added by formatEntryLine, so 10 - 1 = 9
  // values stand here.
  const std::array<std::string, kSignatureField - 1> fields = {
      entry.league,
      entry.board,
      std::to_string(entry.sequence),
      std::to_string(entry.time),
      encodeName(entry.callerName),
      std::to_string(entry.callerCount),
      std::to_string(entry.opponentCount),
      std::string(outcomeWord(entry.outcome)),
      std::string(opponentWord(entry.opponent))};
  std::string line(kEntryWord);
  for (const std::string& field : fields) {
    line += ' ';
    line += field;
  }
  return line;
}

ParsedEntry failure(std::string error) {
  return ParsedEntry{std::nullopt, std::move(error)};
}

// The checks of each field's own form; the line as a whole is checked afterwards by
// writing the entry again.
ParsedEntry readFields(const std::vector<std::string_view>& fields) {
  // The parts are indexed below without a bounds check; parseEntryLine has made sure there are
  // kFieldCount of them.
  LeagueEntry entry;
  if (!isLeagueName(fields[kLeagueField])) return failure("bad league name");
  entry.league = fields[kLeagueField];
  if (!isBoardTag(fields[kBoardField])) return failure("bad board tag");
  entry.board = fields[kBoardField];
  std::optional<std::uint64_t> sequence = parseDecimal(fields[kSequenceField], kLargestSequence);
  if (!sequence || *sequence == 0) return failure("bad sequence number");
  entry.sequence = *sequence;
  std::optional<std::uint64_t> time = parseDecimal(fields[kTimeField], kLatestTime);
  if (!time) return failure("bad time");
  entry.time = static_cast<std::int64_t>(*time);
  std::optional<std::string> name = decodeName(fields[kNameField]);
  if (!name) return failure("bad caller's name");
  entry.callerName = std::move(*name);
  std::optional<std::uint64_t> callerCount = parseDecimal(fields[kCallerCountField], kMostPieces);
  std::optional<std::uint64_t> opponentCount =
      parseDecimal(fields[kOpponentCountField], kMostPieces);
  // Each count is at most 49 by itself, so the sum is at most 98 and cannot overflow. 25 and 24
  // pass; 30 and 20 make 50 and are refused.
  if (!callerCount || !opponentCount || *callerCount + *opponentCount > kMostPieces) {
    return failure("bad piece counts");
  }
  entry.callerCount = static_cast<int>(*callerCount);
  entry.opponentCount = static_cast<int>(*opponentCount);
  const std::string_view outcome = fields[kOutcomeField];
  if (outcome != kWin && outcome != kLoss) return failure("bad outcome");
  entry.outcome = outcome == kWin ? Outcome::Win : Outcome::Loss;
  const std::string_view opponent = fields[kOpponentField];
  if (opponent == kComputer) {
    entry.opponent = OpponentKind::Computer;
  } else if (opponent == kSysop) {
    entry.opponent = OpponentKind::Sysop;
  } else if (opponent == kCaller) {
    entry.opponent = OpponentKind::Caller;
  } else {
    return failure("bad opponent");
  }
  // Only a game against another caller can be a tie won: by the caller of side 2.
  const bool tieWinnable = entry.opponent == OpponentKind::Caller;
  // The outcome is worked out again from the counts. 30 to 19 is a win under either tie rule, so
  // "loss" is refused. 20 to 20 must be a loss against the computer or the sysop; against a caller
  // both words pass, as the line does not say which side the caller played.
  if (entry.outcome != outcomeOf(entry.callerCount, entry.opponentCount, false) &&
      !(tieWinnable && entry.outcome == outcomeOf(entry.callerCount, entry.opponentCount, true))) {
    return failure("outcome does not fit the counts");
  }
  std::optional<std::string> signature = fromHex(fields[kSignatureField], kSignatureBytes);
  if (!signature) return failure("bad signature field");
  entry.signature = std::move(*signature);
  return ParsedEntry{std::move(entry), {}};
}

}  // namespace

Outcome outcomeOf(int callerCount, int opponentCount, bool callerWinsTies) {
  if (callerCount == opponentCount) return callerWinsTies ? Outcome::Win : Outcome::Loss;
  return callerCount > opponentCount ? Outcome::Win : Outcome::Loss;
}

std::string signedMessage(const LeagueEntry& entry) {
  return std::string(kSignaturePreamble) + unsignedLine(entry);
}

// The other fields must be final by now: a later change to one of them leaves a signature that no
// longer fits.
void signEntry(LeagueEntry& entry, const SigningKey& key) {
  entry.signature = key.sign(signedMessage(entry));
}

bool hasValidSignature(const LeagueEntry& entry, std::string_view publicKey) {
  return verifySignature(signedMessage(entry), entry.signature, publicKey);
}

std::string formatEntryLine(const LeagueEntry& entry) {
  return unsignedLine(entry) + " " + toHex(entry.signature);
}

ParsedEntry parseEntryLine(std::string_view line) {
  if (line.size() > kLongestLine) return failure("line too long");
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields) return failure("not fields separated by single blanks");
  // The word is checked before the number of fields, so a line of another kind is reported as that
  // and not as a miscounted entry.
  if (fields->empty() || (*fields)[kWordField] != kEntryWord) return failure("not an entry");
  if (fields->size() != kFieldCount) return failure("wrong number of fields");
  ParsedEntry parsed = readFields(*fields);
  // Refuses a spelling that a field reader accepts but formatEntryLine would not write. The merge
  // compares entries by their line, so one entry must have just one spelling.
  if (parsed.entry && formatEntryLine(*parsed.entry) != line) {
    return failure("not in the one written form");
  }
  return parsed;
}

}  // namespace gax::league
