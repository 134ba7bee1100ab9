/*
 * Keeps the counted league table as text, so that it can be brought up to date entry by entry
 * instead of being counted from the start. tallyOf and keepRows make a tally from a full read, and
 * addStoreEntry and addJournalEntry then extend it. An entry from the journal is counted at once
 * and stays pending until the store brings the same one, which is not counted again.
 * formatTableCache writes the tally with marks of the sources it came from, sealed by a digest,
 * and parseTableCache accepts only text in that form. tableOf ranks the rows for display.
 */
#include "league/league_table_cache.h"

#include <algorithm>
#include <array>
#include <limits>

#include "league/league_merge.h"
#include "league/league_text.h"
#include "league/signing.h"

namespace gax::league {

namespace {

constexpr char kLineEnd = '\n';
// Written in place of an empty digest, so that the line keeps its number of fields.
constexpr std::string_view kNone = "-";
constexpr std::uint64_t kLargestNumber = std::numeric_limits<std::uint64_t>::max();
// The best count is held in an int, so a parsed value within this bound survives the cast in
// parseTally.
constexpr std::uint64_t kLargestBest = std::numeric_limits<int>::max();

constexpr std::string_view kRosterWord = "roster";
constexpr std::string_view kCheckpointsWord = "checkpoints";
constexpr std::string_view kStoreWord = "store";
constexpr std::string_view kJournalWord = "journal";
constexpr std::string_view kUnreadableWord = "unreadable";
constexpr std::string_view kRefusedWord = "refused";
constexpr std::string_view kCoveredWord = "covered";
constexpr std::string_view kHeldWord = "held";
constexpr std::string_view kPendingWord = "pending";
constexpr std::string_view kRowWord = "row";
constexpr std::string_view kEndWord = "end";

std::string hexOrNone(const std::string& digest) {
  return digest.empty() ? std::string(kNone) : toHex(digest);
}

std::optional<std::string> digestField(std::string_view field, bool mayBeNone) {
  if (mayBeNone && field == kNone) return std::string();
  return fromHex(field, Digest::kBytes);
}

// Read in both directions, by reasonWord and reasonOfWord. A reason without a word here is written
// as "-", which reasonOfWord does not know, and the whole cache is then refused when read; a new
// reason that can reach the cache needs its line here.
constexpr std::array<std::pair<RejectReason, std::string_view>, 4> kReasonWords{{
    {RejectReason::OtherLeague, "other-league"},
    {RejectReason::NotOnRoster, "not-on-roster"},
    {RejectReason::BadSignature, "bad-signature"},
    {RejectReason::KeyNotForSequence, "key-not-for-sequence"},
}};

std::string reasonWord(RejectReason reason) {
  for (const auto& [known, word] : kReasonWords) {
    if (known == reason) return std::string(word);
  }
  return std::string(kNone);
}

std::optional<RejectReason> reasonOfWord(std::string_view word) {
  for (const auto& [reason, known] : kReasonWords) {
    if (known == word) return reason;
  }
  return std::nullopt;
}

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

// The lines of a cache, read one at a time, each of the kind expected.
class CacheLines {
 public:
  explicit CacheLines(std::string_view body) : rest_(body) {}

  // The next line's fields after its word, when it is a line of that kind with `count`
  // fields after it; the line is then taken.
  std::optional<std::vector<std::string_view>> next(std::string_view word, std::size_t count) {
    if (rest_.empty()) return std::nullopt;
    const std::size_t end = rest_.find(kLineEnd);
    if (end == std::string_view::npos) return std::nullopt;
    std::optional<std::vector<std::string_view>> fields = splitFields(rest_.substr(0, end));
    // On a mismatch nothing is taken. The loops over repeated lines rely on this: the line that
    // ends one loop is still there for the next kind to try.
    if (!fields || fields->size() != count + 1 || fields->front() != word) return std::nullopt;
    // The fields are views into the cache text, not copies, so they stay good after this step but
    // only as long as that text lives.
    rest_.remove_prefix(end + 1);
    fields->erase(fields->begin());
    return fields;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// The tallies are written in the order of their maps: each line goes at the end, and
// one out of order (or twice) is refused, so that a file has one written form.
template <typename Map, typename Key, typename Value>
bool addAtEnd(Map& map, Key key, Value value) {
  if (!map.empty() && !(map.rbegin()->first < key)) return false;
  // The check above has shown that the key belongs last, so the hint spares the search through the
  // map.
  map.emplace_hint(map.end(), std::move(key), std::move(value));
  return true;
}

// Reads four fixed lines, then any number of unreadable and refused lines, in the order
// formatTableCache writes them. On false, sources may be partly filled and must be dropped, as
// parseTableCache does.
bool parseSources(CacheLines& lines, TableSources& sources) {
  auto roster = lines.next(kRosterWord, 1);
  auto checkpoints = lines.next(kCheckpointsWord, 2);
  auto store = lines.next(kStoreWord, 2);
  auto journal = lines.next(kJournalWord, 3);
  if (!roster || !checkpoints || !store || !journal) return false;
  auto rosterDigest = digestField((*roster)[0], false);
  auto checkpointsLength = parseDecimal((*checkpoints)[0], kLargestNumber);
  auto checkpointsDigest = digestField((*checkpoints)[1], true);
  auto storeLength = parseDecimal((*store)[0], kLargestNumber);
  auto storeDigest = digestField((*store)[1], true);
  auto journalLength = parseDecimal((*journal)[0], kLargestNumber);
  auto journalLines = parseDecimal((*journal)[1], kLargestNumber);
  auto journalDigest = digestField((*journal)[2], true);
  if (!rosterDigest || !checkpointsLength || !checkpointsDigest || !storeLength || !storeDigest ||
      !journalLength || !journalLines || !journalDigest) {
    return false;
  }
  sources.roster = std::move(*rosterDigest);
  sources.checkpointsLength = *checkpointsLength;
  sources.checkpointsDigest = std::move(*checkpointsDigest);
  sources.store = FileMark{*storeLength, std::move(*storeDigest)};
  sources.journal = FileMark{*journalLength, std::move(*journalDigest)};
  sources.journalLines = static_cast<std::size_t>(*journalLines);
  while (auto unreadable = lines.next(kUnreadableWord, 1)) {
    auto line = parseDecimal((*unreadable)[0], sources.journalLines);
    // Line numbers must rise strictly and stay within the journal's line count: 2 then 5 passes,
    // while 5 then 5 or 5 then 2 is refused.
    if (!line || (!sources.journalUnreadable.empty() && sources.journalUnreadable.back() >= *line))
      return false;
    sources.journalUnreadable.push_back(static_cast<std::size_t>(*line));
  }
  while (auto refused = lines.next(kRefusedWord, 3)) {
    auto sequence = parseDecimal((*refused)[1], kLargestSequence);
    auto reason = reasonOfWord((*refused)[2]);
    if (!isBoardTag((*refused)[0]) || !sequence || !reason) return false;
    sources.journalRefused.push_back(RefusedEntry{std::string((*refused)[0]), *sequence, *reason});
  }
  return true;
}

// Each loop ends at the first line of another kind, so the four kinds must come in this order. A
// line out of place is left unread, and parseTableCache refuses the cache because of what remains.
bool parseTally(CacheLines& lines, TableTally& tally) {
  while (auto covered = lines.next(kCoveredWord, 2)) {
    auto upTo = parseDecimal((*covered)[1], kLargestSequence);
    if (!isBoardTag((*covered)[0]) || !upTo ||
        !addAtEnd(tally.coveredUpTo, std::string((*covered)[0]), *upTo)) {
      return false;
    }
  }
  while (auto held = lines.next(kHeldWord, 3)) {
    auto first = parseDecimal((*held)[1], kLargestSequence);
    auto last = parseDecimal((*held)[2], kLargestSequence);
    const std::string board((*held)[0]);
    if (!isBoardTag(board) || !first || !last || *last < *first) return false;
    // A board's ranges come on several lines, so an equal board is allowed here and only a step
    // back is refused; addAtEnd would refuse the second line.
    if (!tally.held.empty() && board < tally.held.rbegin()->first) return false;
    SequenceRanges& ranges = tally.held[board];
    // Ranges must leave a gap between them: after 1 to 5, a range from 7 passes, while one from 6
    // is refused because hold would have joined it into the first. holdsSequence and hold depend
    // on ranges that ascend and never touch.
    if (!ranges.empty() && ranges.back().second + 1 >= *first) return false;
    ranges.emplace_back(*first, *last);
  }
  while (auto pending = lines.next(kPendingWord, 4)) {
    auto sequence = parseDecimal((*pending)[1], kLargestSequence);
    auto digest = digestField((*pending)[2], false);
    auto signer = fromHex((*pending)[3], kPublicKeyBytes);
    if (!isBoardTag((*pending)[0]) || !sequence || !digest || !signer ||
        !addAtEnd(tally.pending, Slot(std::string((*pending)[0]), *sequence),
                  PendingEntry{std::move(*digest), std::move(*signer)})) {
      return false;
    }
  }
  while (auto row = lines.next(kRowWord, 5)) {
    auto name = decodeName((*row)[1]);
    auto games = parseDecimal((*row)[2], kLargestNumber);
    auto wins = parseDecimal((*row)[3], kLargestNumber);
    auto best = parseDecimal((*row)[4], kLargestBest);
    if (!isBoardTag((*row)[0]) || !name || !games || !wins || !best) return false;
    LeagueRow kept{std::string((*row)[0]), *name, *games, *wins, static_cast<int>(*best)};
    // Copied out in a statement of its own, because the row is moved from in the call below.
    std::pair<std::string, std::string> key{kept.board, kept.callerName};
    if (!addAtEnd(tally.rows, std::move(key), std::move(kept))) {
      return false;
    }
  }
  return true;
}

// Finds the first range that starts after the sequence; the one before it is the only one that can
// hold it. With ranges 1 to 5 and 8 to 9, sequence 7 lands before 8, and the range before ends at
// 5, so it is not held.
bool holdsSequence(const SequenceRanges& ranges, std::uint64_t sequence) {
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), sequence,
                       [](std::uint64_t value, const auto& range) { return value < range.first; });
  return after != ranges.begin() && std::prev(after)->second >= sequence;
}

bool holds(const TableTally& tally, const std::string& board, std::uint64_t sequence) {
  auto ranges = tally.held.find(board);
  return ranges != tally.held.end() && holdsSequence(ranges->second, sequence);
}

// The sequence (not held yet) into the ranges, joined to its neighbours.
void hold(SequenceRanges& ranges, std::uint64_t sequence) {
  // The new sequence falls between this range and the one before it. One already held must not get
  // here: 3 with a range 1 to 5 joins neither side and would be inserted as a second, overlapping
  // range.
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), sequence,
                       [](std::uint64_t value, const auto& range) { return value < range.first; });
  const bool joinsBefore = after != ranges.begin() && std::prev(after)->second + 1 == sequence;
  const bool joinsAfter = after != ranges.end() && after->first == sequence + 1;
  // The sequence closes a gap of one: 6 between 1 to 5 and 7 to 9 leaves the single range 1 to 9.
  if (joinsBefore && joinsAfter) {
    std::prev(after)->second = after->second;
    ranges.erase(after);
  } else if (joinsBefore) {
    std::prev(after)->second = sequence;
  } else if (joinsAfter) {
    after->first = sequence;
  } else {
    // Inserted before the first range that starts later, which keeps the ranges ascending.
    ranges.insert(after, {sequence, sequence});
  }
}

// The entry in the rows, as leagueTable counts it, unless the roster does not count it
// or its board's checkpoint covers it.
void count(TableTally& tally, const EntryLine& line, const Roster& roster) {
  const LeagueEntry& entry = line.entry;
  if (!countsUnder(line, roster)) return;
  auto covered = tally.coveredUpTo.find(entry.board);
  // The checkpoint's last sequence is itself covered: with upTo 40, entry 40 is left out and entry
  // 41 counts.
  if (covered != tally.coveredUpTo.end() && entry.sequence <= covered->second) return;
  // Home board, row key and sums must follow the same rule as leagueTable, or a table brought up
  // to date would differ from one counted whole.
  const std::string& home = entry.homeBoard.empty() ? entry.board : entry.homeBoard;
  LeagueRow& row = tally.rows[{home, entry.callerName}];
  row.board = home;
  row.callerName = entry.callerName;
  ++row.games;
  if (entry.outcome == Outcome::Win) ++row.wins;
  row.bestCount = std::max(row.bestCount, entry.callerCount);
}

}  // namespace

std::string digestOf(std::string_view bytes) {
  Digest digest;
  digest.add(bytes);
  return digest.finish();
}

// The text must end at byte length of the file but need not start at its beginning, since only its
// last bytes are digested. The whole file and a tail of at least kCheckedTailBytes therefore give
// the same mark.
FileMark markOf(std::string_view text, std::uint64_t length) {
  if (length == 0) return FileMark{};
  const std::size_t checked =
      std::min<std::size_t>({kCheckedTailBytes, text.size(), static_cast<std::size_t>(length)});
  return FileMark{length, digestOf(text.substr(text.size() - checked))};
}

// Digests the settings and keys the tally was counted under, so a change to one of them gives
// another digest and shows the cache to be out of date.
std::string rosterDigest(const LeagueConfig& config, const std::string& ownKey,
                         std::uint64_t ownKeyFrom, bool ownKeyOnRoster) {
  Digest digest;
  const auto add = [&digest](const std::string& line) {
    digest.add(line);
    // The line end keeps neighbouring lines apart; without it "ab" then "c" would digest the same
    // as "a" then "bc".
    digest.add(std::string_view(&kLineEnd, 1));
  };
  add("league " + config.league);
  add("board-tag " + config.boardTag);
  add("own-key " + toHex(ownKey) + " " + number(ownKeyFrom) + (ownKeyOnRoster ? " on" : " off"));
  for (const auto& [board, keys] : config.roster) {
    for (const RosterKey& key : keys) add(rosterLine(board, key));
  }
  return digest.finish();
}

// The lines must follow the order and field counts that parseSources and parseTally expect, and
// the maps supply the ascending order they check. A change here needs the same change there.
std::string formatTableCache(const TableCache& cache) {
  const TableSources& sources = cache.sources;
  const TableTally& tally = cache.tally;
  std::string text;
  const auto add = [&text](std::string_view word, std::initializer_list<std::string> fields) {
    text += word;
    for (const std::string& field : fields) (text += ' ') += field;
    text += kLineEnd;
  };
  text.append(kTableCacheHeader) += kLineEnd;
  add(kRosterWord, {toHex(sources.roster)});
  add(kCheckpointsWord, {number(sources.checkpointsLength), hexOrNone(sources.checkpointsDigest)});
  add(kStoreWord, {number(sources.store.length), hexOrNone(sources.store.tailDigest)});
  add(kJournalWord, {number(sources.journal.length), number(sources.journalLines),
                     hexOrNone(sources.journal.tailDigest)});
  for (std::size_t line : sources.journalUnreadable) add(kUnreadableWord, {number(line)});
  for (const RefusedEntry& refused : sources.journalRefused) {
    add(kRefusedWord, {refused.board, number(refused.sequence), reasonWord(refused.reason)});
  }
  for (const auto& [board, upTo] : tally.coveredUpTo) add(kCoveredWord, {board, number(upTo)});
  for (const auto& [board, ranges] : tally.held) {
    for (const auto& [first, last] : ranges) add(kHeldWord, {board, number(first), number(last)});
  }
  for (const auto& [slot, entry] : tally.pending) {
    add(kPendingWord,
        {slot.first, number(slot.second), toHex(entry.lineDigest), toHex(entry.signer)});
  }
  for (const auto& [key, row] : tally.rows) {
    // The name goes through encodeName and comes back through decodeName in parseTally, so the two
    // must stay a pair.
    add(kRowWord, {row.board, encodeName(row.callerName), number(row.games), number(row.wins),
                   number(static_cast<std::uint64_t>(row.bestCount))});
  }
  // The digest is taken before add appends anything, so it covers the header and each line above
  // but not the end line itself.
  add(kEndWord, {toHex(digestOf(text))});
  return text;
}

std::optional<TableCache> parseTableCache(std::string_view text) {
  const std::string header = std::string(kTableCacheHeader) + kLineEnd;
  if (!text.starts_with(header) || !text.ends_with(kLineEnd)) return std::nullopt;
  // The search starts before the final line end and so finds the one that closes the line before
  // the last. In a text of the header alone there is none, and the cache is refused.
  const std::size_t endLine = text.rfind(kLineEnd, text.size() - 2);
  if (endLine == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(0, endLine + 1);
  CacheLines last(text.substr(endLine + 1));
  auto end = last.next(kEndWord, 1);
  // Checked before the body is parsed, so a file cut short or altered is dropped here and the
  // parsers see only text that matches its digest.
  if (!end || (*end)[0] != toHex(digestOf(body))) return std::nullopt;
  CacheLines lines(body.substr(header.size()));
  TableCache cache;
  // The order matters: parseTally goes on where parseSources stopped, and done then refuses a line
  // that neither of them took.
  if (!parseSources(lines, cache.sources) || !parseTally(lines, cache.tally) || !lines.done()) {
    return std::nullopt;
  }
  return cache;
}

// Builds all of a tally but its rows, which keepRows fills in. Pending entries are not added to
// the ranges here, while journalSlotOf looks at the ranges first, so held must include them.
TableTally tallyOf(const std::vector<EntryLine>& held, const std::vector<EntryLine>& pending,
                   const std::vector<Checkpoint>& checkpoints) {
  TableTally tally;
  for (const Checkpoint& checkpoint : checkpoints) {
    tally.coveredUpTo[checkpoint.board] = checkpoint.upTo;
  }
  for (const EntryLine& entry : held) {
    SequenceRanges& ranges = tally.held[entry.entry.board];
    const std::uint64_t sequence = entry.entry.sequence;
    // Needs each board's sequences ascending. Sequences 1 2 2 3 5 give the ranges 1 to 3 and 5 to
    // 5: the second 2 falls inside the range, and max keeps its end from moving back.
    if (!ranges.empty() && ranges.back().second + 1 >= sequence) {
      ranges.back().second = std::max(ranges.back().second, sequence);
    } else {
      ranges.emplace_back(sequence, sequence);
    }
  }
  for (const EntryLine& entry : pending) {
    tally.pending[Slot(entry.entry.board, entry.entry.sequence)] =
        PendingEntry{digestOf(entry.line), entry.signer};
  }
  return tally;
}

void keepRows(TableTally& tally, const std::vector<LeagueRow>& table) {
  tally.rows.clear();
  for (const LeagueRow& row : table) tally.rows[{row.board, row.callerName}] = row;
}

// Copies the rows, so the tally can still be extended or written afterwards. They leave the map in
// order of board and name and need ranking.
std::vector<LeagueRow> tableOf(const TableTally& tally) {
  std::vector<LeagueRow> table;
  table.reserve(tally.rows.size());
  for (const auto& [key, row] : tally.rows) table.push_back(row);
  rankLeagueRows(table);
  return table;
}

// False means that the tally cannot take the entry and is unchanged. Rows are only ever added to
// here, so a second entry for a held sequence cannot be settled as leagueTable does it, by
// counting neither.
bool addStoreEntry(TableTally& tally, const EntryLine& entry, const Roster& roster) {
  const Slot slot(entry.entry.board, entry.entry.sequence);
  auto pending = tally.pending.find(slot);
  // Looked up before the ranges, because a pending sequence is held as well and would otherwise be
  // taken for a second entry. The same line and signer only end the wait, as addJournalEntry has
  // counted the entry already.
  if (pending != tally.pending.end()) {
    if (pending->second.signer != entry.signer ||
        pending->second.lineDigest != digestOf(entry.line)) {
      return false;
    }
    tally.pending.erase(pending);
    return true;
  }
  if (holds(tally, slot.first, slot.second)) return false;
  // Held even when count then leaves the entry out, so that its sequence is still known to be
  // taken.
  hold(tally.held[slot.first], slot.second);
  count(tally, entry, roster);
  return true;
}

// SameLine can be told only while the entry is pending, since no digest is kept after that: a line
// the store already holds gives Taken even when it is identical.
JournalSlot journalSlotOf(const TableTally& tally, const EntryLine& entry) {
  if (!holds(tally, entry.entry.board, entry.entry.sequence)) return JournalSlot::Free;
  auto pending = tally.pending.find(Slot(entry.entry.board, entry.entry.sequence));
  if (pending != tally.pending.end() && pending->second.lineDigest == digestOf(entry.line)) {
    return JournalSlot::SameLine;
  }
  return JournalSlot::Taken;
}

bool addJournalEntry(TableTally& tally, const EntryLine& entry, const Roster& roster) {
  const Slot slot(entry.entry.board, entry.entry.sequence);
  if (holds(tally, slot.first, slot.second)) return false;
  hold(tally.held[slot.first], slot.second);
  // The digest and signer are kept so that addStoreEntry can tell this very entry from another
  // with the same sequence.
  tally.pending[slot] = PendingEntry{digestOf(entry.line), entry.signer};
  count(tally, entry, roster);
  return true;
}

}  // namespace gax::league
