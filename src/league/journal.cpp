/*
 * Formats and parses the journal's lines and reads a journal back, either its end or its whole
 * text. Each parser for a line with an entry splits off the leading fields, checks them and then
 * accepts the line only if formatting the result gives the same text again. readJournalTail folds
 * the last lines into the state the next recording starts from: the highest sequence used, the
 * games whose score records may be lost and any unfinished text. readJournalText collects the
 * entries and the numbers of the lines it cannot read. Both rely on wholeLines to keep text
 * without a line end apart.
 */
#include "league/journal.h"

#include <algorithm>

#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr std::string_view kPlayedWord = "played";
constexpr std::string_view kDoneWord = "done";
constexpr std::string_view kGameWord = "game";
constexpr std::size_t kGamePrefixFields = 4;
constexpr std::uint64_t kLargestRecordNumber = 32767;
// A score record's bytes: the score file's records are far smaller.
constexpr std::size_t kLargestRecord = 64;
constexpr std::string_view kByNumber = "number";
constexpr std::string_view kByName = "name";
constexpr char kLineEnd = '\n';
constexpr std::size_t kPlayedPrefixFields = 4;
constexpr std::uint64_t kLargestUserNumber = 32767;

std::string userNumberText(std::int16_t number) {
  return std::to_string(number);
}

std::optional<std::int16_t> parseUserNumber(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // The limit is one above the largest number so that -32768 can be read; a plain 32768 is refused
  // further down, and so is "-0".
  std::optional<std::uint64_t> magnitude = parseDecimal(text, kLargestUserNumber + 1);
  if (!magnitude || (negative && *magnitude == 0)) return std::nullopt;
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
  if (value > static_cast<std::int64_t>(kLargestUserNumber)) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

// The position after the first `count` blanks, or npos.
std::size_t afterFields(std::string_view line, std::size_t count) {
  // For "played 5 12 name entry" and a count of 4 this ends at the "e" of "entry".
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    at = line.find(' ', at);
    if (at == std::string_view::npos) return at;
    ++at;
  }
  return at;
}

// A journal line of `word` and `fields` fields before its entry, the second of them
// the entry's sequence number: those fields (pointing into the line) and the entry.
struct PrefixedEntry {
  // These views are valid only as long as the text the line came from; the entry below owns its
  // copy.
  std::vector<std::string_view> prefix;
  EntryLine entry;
};

std::optional<PrefixedEntry> splitPrefixedEntry(std::string_view line, std::string_view word,
                                                std::size_t fields) {
  const std::size_t entryAt = afterFields(line, fields);
  if (entryAt == std::string_view::npos) return std::nullopt;
  // The - 1 leaves out the blank before the entry, which would otherwise end the prefix.
  std::optional<std::vector<std::string_view>> prefix = splitFields(line.substr(0, entryAt - 1));
  if (!prefix || prefix->size() != fields || (*prefix)[0] != word) return std::nullopt;
  std::optional<std::uint64_t> sequence = parseDecimal((*prefix)[1], kLargestSequence);
  ParsedEntry parsed = parseEntryLine(line.substr(entryAt));
  // The sequence stands in the line twice, before the entry and within it, and a line where the
  // two differ is refused.
  if (!sequence || !parsed.entry || parsed.entry->sequence != *sequence) return std::nullopt;
  return PrefixedEntry{std::move(*prefix),
                       EntryLine{std::move(*parsed.entry), std::string(line.substr(entryAt)), {}}};
}

std::optional<std::uint64_t> parseDoneLine(std::string_view line) {
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields || fields->size() != 2 || (*fields)[0] != kDoneWord) return std::nullopt;
  return parseDecimal((*fields)[1], kLargestSequence);
}

// The sequence number a cut-off "played" or "game" line was writing, when enough of it
// is there.
std::optional<std::uint64_t> sequenceOfTornLine(std::string_view torn) {
  // The blank is part of the match, so a longer word that merely begins the same way is not taken
  // for this one.
  const std::string played = std::string(kPlayedWord) + " ";
  const std::string game = std::string(kGameWord) + " ";
  if (torn.starts_with(played)) {
    torn.remove_prefix(played.size());
  } else if (torn.starts_with(game)) {
    torn.remove_prefix(game.size());
  } else {
    return std::nullopt;
  }
  const std::size_t end = torn.find(' ');
  // Without a blank after it the number may itself be cut off: "game 12" could be the start of
  // 123, so it is not used.
  if (end == std::string_view::npos) return std::nullopt;
  return parseDecimal(torn.substr(0, end), kLargestSequence);
}

std::vector<std::string_view> wholeLines(std::string_view text, std::string_view& rest) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  // What follows the last line end, empty when the text ends with one. Like the lines, it points
  // into the caller's text.
  rest = text;
  return lines;
}

}  // namespace

std::string formatPlayedLine(const PlayedGame& game) {
  return std::string(kPlayedWord) + " " + std::to_string(game.entry.entry.sequence) + " " +
         userNumberText(game.userNumber) + " " +
         std::string(game.knownByName ? kByName : kByNumber) + " " + game.entry.line;
}

std::optional<PlayedGame> parsePlayedLine(std::string_view line) {
  std::optional<PrefixedEntry> split = splitPrefixedEntry(line, kPlayedWord, kPlayedPrefixFields);
  if (!split) return std::nullopt;
  std::optional<std::int16_t> userNumber = parseUserNumber(split->prefix[2]);
  const std::string_view key = split->prefix[3];
  if (!userNumber || (key != kByName && key != kByNumber)) return std::nullopt;
  PlayedGame game{*userNumber, key == kByName, std::move(split->entry)};
  // Writing the game out again and comparing refuses any other spelling of the same values, so an
  // accepted line is exactly what formatPlayedLine produces.
  if (formatPlayedLine(game) != line) return std::nullopt;
  return game;
}

std::string formatGameLine(const JournaledGame& game) {
  return std::string(kGameWord) + " " + std::to_string(game.entry.entry.sequence) + " " +
         std::to_string(game.recordNumber) + " " + toHex(game.record) + " " + game.entry.line;
}

std::optional<JournaledGame> parseGameLine(std::string_view line) {
  std::optional<PrefixedEntry> split = splitPrefixedEntry(line, kGameWord, kGamePrefixFields);
  if (!split) return std::nullopt;
  std::optional<std::uint64_t> number = parseDecimal(split->prefix[2], kLargestRecordNumber);
  const std::string_view state = split->prefix[3];
  // Record numbers start at 1. Two hex digits make a byte, so at most 128 digits are accepted.
  if (!number || *number == 0 || state.size() > 2 * kLargestRecord) return std::nullopt;
  std::optional<std::string> record = fromHex(state, state.size() / 2);
  if (!record) return std::nullopt;
  JournaledGame game{static_cast<std::int16_t>(*number), std::move(*record),
                     std::move(split->entry)};
  // Hex digits in another letter case than toHex writes, or an odd digit left over, fail this
  // comparison.
  if (formatGameLine(game) != line) return std::nullopt;
  return game;
}

std::string formatDoneLine(std::uint64_t sequence) {
  return std::string(kDoneWord) + " " + std::to_string(sequence);
}

JournalTail readJournalTail(std::string_view tail, bool wholeFile) {
  JournalTail result;
  // A tail that does not start at the file's start says nothing about the bytes before it, so it
  // never counts as empty.
  result.empty = wholeFile && tail.empty();
  if (!wholeFile) {
    // The first line may begin before the tail does.
    const std::size_t end = tail.find(kLineEnd);
    // Without any line end the whole tail is dropped. A tail that happens to begin exactly at a
    // line loses that line too, so it has to be longer than the lines needed from it.
    tail.remove_prefix(end == std::string_view::npos ? tail.size() : end + 1);
  }
  std::string_view torn;
  for (std::string_view line : wholeLines(tail, torn)) {
    if (std::optional<JournaledGame> game = parseGameLine(line)) {
      result.lastSequence = std::max(result.lastSequence, game->entry.entry.sequence);
      // A game after an older journal's one was recorded after that one was.
      result.pending.reset();
      result.games.push_back(std::move(*game));
    } else if (std::optional<PlayedGame> game = parsePlayedLine(line)) {
      result.lastSequence = std::max(result.lastSequence, game->entry.entry.sequence);
      // A later "played" line replaces the earlier one, since a pending game is recorded before
      // the next is played.
      result.pending = std::move(game);
    } else if (std::optional<std::uint64_t> done = parseDoneLine(line)) {
      result.lastSequence = std::max(result.lastSequence, *done);
      // Only the "done" line with the same sequence settles the pending game; another number
      // leaves it pending.
      if (result.pending && result.pending->entry.entry.sequence == *done) result.pending.reset();
    } else if (!line.empty() && line.front() == kDoneWord.front()) {
      // A "done" line cut off by a crash, ended later: it was written after the score
      // record only.
      result.pending.reset();
    } else if (std::optional<std::uint64_t> cut = sequenceOfTornLine(line)) {
      // The entry of such a line is lost, but its number still counts as used, so the next game
      // gets a higher one.
      result.lastSequence = std::max(result.lastSequence, *cut);
    }
  }
  // The records of games before the last flush of the score file are on the disk.
  const std::uint64_t firstUnflushed =
      result.lastSequence / kGamesBetweenScoreFlushes * kGamesBetweenScoreFlushes;
  // With a last sequence of 21, whole-number division gives 21 / 8 * 8 = 16, so games 16 to 21
  // stay and 15 goes. Game 16 itself stays because the flush comes before it is journaled.
  std::erase_if(result.games, [firstUnflushed](const JournaledGame& game) {
    return game.entry.entry.sequence < firstUnflushed;
  });
  result.tornLine = std::string(torn);
  if (!torn.empty()) {
    // Of the journal's line words only "done" starts with this letter, so even a single byte of it
    // shows that the score record was written.
    if (torn.front() == kDoneWord.front()) result.pending.reset();
    if (std::optional<std::uint64_t> cut = sequenceOfTornLine(torn)) {
      // This runs after the games were filtered, so a cut-off number raises lastSequence without
      // dropping a game from the list.
      result.lastSequence = std::max(result.lastSequence, *cut);
    }
  }
  return result;
}

JournalContent readJournalText(std::string_view text, std::size_t linesBefore) {
  JournalContent content;
  std::string_view torn;
  std::vector<std::string_view> lines = wholeLines(text, torn);
  content.tornLastLine = !torn.empty();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The header is accepted only as the journal's very first line; anywhere else it is listed as
    // unreadable.
    if (i + linesBefore == 0 && lines[i] == kJournalHeader) continue;
    if (std::optional<JournaledGame> game = parseGameLine(lines[i])) {
      // Only the entry is kept; the record number and the record's bytes are not needed here.
      content.entries.push_back(std::move(game->entry));
    } else if (std::optional<PlayedGame> game = parsePlayedLine(lines[i])) {
      content.entries.push_back(std::move(game->entry));
    } else if (!parseDoneLine(lines[i])) {
      content.unreadableLines.push_back(linesBefore + i + 1);
    }
  }
  return content;
}

}  // namespace gax::league
