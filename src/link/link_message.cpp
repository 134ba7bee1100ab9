/*
 * Turns a LinkMessage into one line of text and reads such a line back. The line is the magic, the
 * kind's word, the game in 16 hex digits and then the kind's own fields, parted by single blanks,
 * as in "GAX1 QUIT 00000000000000ff". Writing and reading share the tables of kinds and answers,
 * so a word changed there changes both directions. checkMessage goes from the outside in (size,
 * magic, kind, field count, game, the other fields), and the first check that fails names the
 * fault.
 */
#include "link/link_message.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace gax::link {

namespace {

// "GAX1" and a blank begin every message: a message of another program or version is
// not one of ours.
constexpr std::string_view kMagic = "GAX1";
constexpr char kSeparator = ' ';
// 64 bits at four bits a digit; the board digest is written and read at the same width.
constexpr int kGameDigits = 16;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr char kFirstRowLetter = 'A';
constexpr char kFirstColumnDigit = '1';
constexpr int kBoardSide = 7;

struct KindName {
  MessageKind kind;
  std::string_view name;
  std::size_t fields;  // after the magic and the kind; the name takes the rest of a challenge
};
// The counts include the game, which is field 0: a move's 4 are game, sequence, squares and
// digest. readFields indexes up to its kind's count without looking at the size, so a field added
// there needs its count raised here.
constexpr std::array<KindName, 4> kKinds{{
    {MessageKind::Challenge, "CHALLENGE", 3},
    {MessageKind::Answer, "ANSWER", 2},
    {MessageKind::Move, "MOVE", 4},
    {MessageKind::Quit, "QUIT", 1},
}};

struct AnswerName {
  AnswerKind answer;
  std::string_view name;
};
constexpr std::array<AnswerName, 4> kAnswers{{
    {AnswerKind::Accepted, "YES"},
    {AnswerKind::Declined, "NO"},
    {AnswerKind::NoAnswer, "TIMEOUT"},
    {AnswerKind::Busy, "BUSY"},
}};

// Filled from the last digit back, so leading zeros stay: 255 gives fourteen zeros and "ff".
// parseGame takes no shorter form.
std::string hexDigits(std::uint64_t value) {
  std::array<char, kGameDigits> digits{};
  for (int index = kGameDigits - 1; index >= 0; --index) {
    digits[static_cast<std::size_t>(index)] = "0123456789abcdef"[value % kHexBase];
    value /= kHexBase;
  }
  return {digits.data(), digits.size()};
}

// Rows and columns count from 1 to 7: a move from row 1, column 2 to row 3, column 4 is "A2C4".
// parseSquares refuses anything beyond that range.
std::string squares(const Move& move) {
  return {static_cast<char>(kFirstRowLetter + move.fromRow - 1),
          static_cast<char>(kFirstColumnDigit + move.fromColumn - 1),
          static_cast<char>(kFirstRowLetter + move.toRow - 1),
          static_cast<char>(kFirstColumnDigit + move.toColumn - 1)};
}

// `count` fields split at blanks; the last one keeps the rest of the text (blanks too).
std::optional<std::vector<std::string_view>> splitFields(std::string_view text, std::size_t count) {
  std::vector<std::string_view> fields;
  // Only count - 1 blanks are used up: "A B C D" in 3 fields gives "A", "B" and "C D". Two blanks
  // together give an empty field, left to the field's own parser to refuse. The fields are views,
  // good only as long as the text they came from.
  while (fields.size() + 1 < count) {
    const std::size_t blank = text.find(kSeparator);
    if (blank == std::string_view::npos) return std::nullopt;
    fields.push_back(text.substr(0, blank));
    text.remove_prefix(blank + 1);
  }
  fields.push_back(text);
  return fields;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base) {
  Number value{};
  // from_chars would take a minus sign for a signed type, so signs are refused first.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A number too large for its type comes back as an error, not wrapped: 40000 is nothing as an
  // int16_t. The end check refuses trailing text, as in "12x".
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parseGame(std::string_view text) {
  if (text.size() != kGameDigits) return std::nullopt;
  // from_chars would also take capitals; refusing them leaves each value one spelling, the one
  // hexDigits writes.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return parseNumber<std::uint64_t>(text, kHexBase);
}

// With 'A' as first, 'A' gives 1 and 'G' gives 7, while 'H' is refused.
std::optional<std::int16_t> squarePart(char c, char first) {
  if (c < first || c >= first + kBoardSide) return std::nullopt;
  return static_cast<std::int16_t>(c - first + 1);
}

std::optional<Move> parseSquares(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  const auto fromRow = squarePart(text[0], kFirstRowLetter);
  const auto fromColumn = squarePart(text[1], kFirstColumnDigit);
  const auto toRow = squarePart(text[2], kFirstRowLetter);
  const auto toColumn = squarePart(text[3], kFirstColumnDigit);
  if (!fromRow || !fromColumn || !toRow || !toColumn) return std::nullopt;
  return Move{*fromRow, *fromColumn, *toRow, *toColumn};
}

// The fields of one kind, into `message`; false when one is out of its form or range.
bool readFields(MessageKind kind, const std::vector<std::string_view>& fields,
                LinkMessage& message) {
  switch (kind) {
    case MessageKind::Challenge: {
      // The number's type already refuses 32768 and above. The name is the last field, so it may
      // hold blanks.
      const auto node = parseNumber<std::int16_t>(fields[1], kDecimalBase);
      if (!node || *node > kNodeLimit || !isPrintableName(fields[2])) return false;
      message.node = *node;
      message.name = std::string(fields[2]);
      return true;
    }
    case MessageKind::Answer:
      for (const AnswerName& answer : kAnswers) {
        if (fields[1] == answer.name) {
          message.answer = answer.answer;
          return true;
        }
      }
      return false;
    case MessageKind::Move: {
      const auto sequence = parseNumber<std::int32_t>(fields[1], kDecimalBase);
      const auto move = parseSquares(fields[2]);
      const auto digest = parseGame(fields[3]);
      // All three parts are checked before any is stored, so a refused move leaves the message's
      // move fields at their defaults.
      if (!sequence || *sequence < 1 || *sequence > kSequenceLimit || !move || !digest) {
        return false;
      }
      message.sequence = *sequence;
      message.move = *move;
      message.boardDigest = *digest;
      return true;
    }
    case MessageKind::Quit:
      return true;
  }
  return false;
}

}  // namespace

bool isPrintableName(std::string_view name) {
  if (name.empty() || name.size() > kLinkNameLimit) return false;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; as unsigned
    // they pass, so names may hold non-ASCII bytes. The limit counts bytes, not characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  return parseNumber<std::int64_t>(text, kDecimalBase);
}

std::string encodeMessage(const LinkMessage& message) {
  const KindName* kind = &kKinds[0];
  for (const KindName& candidate : kKinds) {
    if (candidate.kind == message.kind) kind = &candidate;
  }
  std::string text(kMagic);
  text += kSeparator;
  text += kind->name;
  text += kSeparator;
  text += hexDigits(message.game);
  switch (message.kind) {
    case MessageKind::Challenge:
      // The name is cut to its limit because the reader refuses a longer one. With node 32767 and
      // a full name the line is 15 + 16 + 7 + 40 = 78 bytes, well within kMessageLimit.
      text += kSeparator + std::to_string(message.node) + kSeparator;
      text += message.name.substr(0, kLinkNameLimit);
      break;
    case MessageKind::Answer:
      for (const AnswerName& answer : kAnswers) {
        if (answer.answer == message.answer) text += kSeparator + std::string(answer.name);
      }
      break;
    case MessageKind::Move:
      text += kSeparator + std::to_string(message.sequence) + kSeparator + squares(message.move);
      text += kSeparator + hexDigits(message.boardDigest);
      break;
    case MessageKind::Quit:
      break;
  }
  return text;
}

CheckedMessage checkMessage(std::string_view bytes, std::uint64_t expectedGame, bool anyGame) {
  CheckedMessage checked;
  // The result carries whatever was filled in before the fault, so a caller must look at the fault
  // before using the message.
  auto fault = [&checked](MessageFault why) {
    checked.fault = why;
    return checked;
  };
  if (bytes.size() > kMessageLimit) return fault(MessageFault::Oversized);
  // The third part keeps all that follows the kind, to be split once the kind tells how many
  // fields to expect. Text with fewer than two blanks counts as cut short, whatever its first
  // word.
  const auto head = splitFields(bytes, 3);
  if (!head) return fault(MessageFault::Truncated);
  if ((*head)[0] != kMagic) return fault(MessageFault::Malformed);
  const KindName* kind = nullptr;
  for (const KindName& candidate : kKinds) {
    if ((*head)[1] == candidate.name) kind = &candidate;
  }
  if (kind == nullptr) return fault(MessageFault::UnknownKind);
  const auto fields = splitFields((*head)[2], kind->fields);
  if (!fields) return fault(MessageFault::Truncated);
  const auto game = parseGame((*fields)[0]);
  if (!game) return fault(MessageFault::Malformed);
  // A field too many shows as a last field with a blank in it (a challenge's name may have one).
  if (kind->kind != MessageKind::Challenge &&
      fields->back().find(kSeparator) != std::string_view::npos) {
    return fault(MessageFault::Malformed);
  }
  checked.message.kind = kind->kind;
  checked.message.game = *game;
  if (!readFields(kind->kind, *fields, checked.message)) return fault(MessageFault::Malformed);
  // Checked last, so WrongGame means a message otherwise in good form. A first message from a new
  // connection is read with anyGame, since the challenge itself brings the game's number.
  if (!anyGame && *game != expectedGame) return fault(MessageFault::WrongGame);
  return checked;
}

std::string_view faultText(MessageFault fault) {
  // With no default here, a compiler that warns of unhandled enumerators can point out a new
  // fault; the return after the switch serves values outside the enumeration.
  switch (fault) {
    case MessageFault::None:
      return "no fault";
    case MessageFault::Truncated:
      return "a message cut short";
    case MessageFault::Oversized:
      return "a message too long";
    case MessageFault::UnknownKind:
      return "a message of an unknown kind";
    case MessageFault::Malformed:
      return "a malformed message";
    case MessageFault::WrongGame:
      return "a message of another game";
  }
  return "a bad message";
}

}  // namespace gax::link
