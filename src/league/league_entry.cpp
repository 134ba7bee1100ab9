#include "league/league_entry.h"

#include <algorithm>
#include <array>
#include <vector>

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kEntryWord = "entry";
constexpr std::string_view kSignaturePreamble = "GAX league entry 1\n";
constexpr std::string_view kWin = "win";
constexpr std::string_view kLoss = "loss";
constexpr std::string_view kComputer = "computer";
constexpr std::string_view kSysop = "sysop";
constexpr std::string_view kCaller = "caller";
constexpr std::string_view kHomeField = "home";
constexpr char kFieldNameEnd = '=';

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

std::string_view fieldName(std::string_view field) {
  return field.substr(0, field.find(kFieldNameEnd));
}

// The optional fields, known and not, in the order of their names.
std::vector<std::string> optionalFields(const LeagueEntry& entry) {
  std::vector<std::string> fields = entry.otherFields;
  if (!entry.homeBoard.empty()) {
    fields.push_back(std::string(kHomeField) + kFieldNameEnd + entry.homeBoard);
  }
  std::sort(fields.begin(), fields.end(),
            [](const std::string& a, const std::string& b) { return fieldName(a) < fieldName(b); });
  return fields;
}

bool isFieldNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || c == '-';
}

// NAME=VALUE: a name of lower-case letters and '-', a value of printable bytes.
bool isOptionalField(std::string_view field) {
  const std::size_t end = field.find(kFieldNameEnd);
  if (end == 0 || end == std::string_view::npos || end + 1 == field.size()) return false;
  if (field.size() > kLongestOtherField) return false;
  const std::string_view name = field.substr(0, end);
  return std::all_of(name.begin(), name.end(), isFieldNameCharacter);
}

std::optional<std::string> readOptionalFields(const std::vector<std::string_view>& fields,
                                              LeagueEntry& entry) {
  const std::size_t first = kOpponentField + 1;
  const std::size_t last = fields.size() - 1;  // the signature
  if (last - first > kMostOtherFields) return "too many fields";
  std::string_view previous;
  for (std::size_t at = first; at < last; ++at) {
    const std::string_view field = fields[at];
    if (!isOptionalField(field)) return "bad field " + quoted(field);
    const std::string_view name = fieldName(field);
    if (at > first && name <= previous) return "fields out of order or given twice";
    previous = name;
    const std::string_view value = field.substr(name.size() + 1);
    if (name == kHomeField) {
      if (!isBoardTag(value) || value == entry.board) return "bad home board";
      entry.homeBoard = value;
    } else {
      entry.otherFields.emplace_back(field);
    }
  }
  return std::nullopt;
}

std::string unsignedLine(const LeagueEntry& entry) {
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
  for (const std::string& field : optionalFields(entry)) {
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
  if (entry.outcome != outcomeOf(entry.callerCount, entry.opponentCount, false) &&
      !(tieWinnable && entry.outcome == outcomeOf(entry.callerCount, entry.opponentCount, true))) {
    return failure("outcome does not fit the counts");
  }
  if (std::optional<std::string> error = readOptionalFields(fields, entry)) return failure(*error);
  std::optional<std::string> signature = fromHex(fields.back(), kSignatureBytes);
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
  if (fields->empty() || (*fields)[kWordField] != kEntryWord) return failure("not an entry");
  if (fields->size() < kFieldCount) return failure("wrong number of fields");
  ParsedEntry parsed = readFields(*fields);
  if (parsed.entry && formatEntryLine(*parsed.entry) != line) {
    return failure("not in the one written form");
  }
  return parsed;
}

}  // namespace gax::league
