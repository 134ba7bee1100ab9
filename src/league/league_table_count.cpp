#include "league/league_table_count.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "league/league_checkpoint.h"
#include "league/league_checkpoints_file.h"
#include "league/league_merge.h"
#include "league/league_reading.h"
#include "league/league_table_cache.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/input_file.h"
#include "platform/files/text_files.h"

namespace gax::league {

namespace {

// A table of a million callers takes some 50 MB; a larger file is not read but counted
// again (and not written).
constexpr std::size_t kLargestTableCache = 128 * 1024 * 1024;
constexpr char kLineEnd = '\n';
static_assert(kCheckedTailBytes <= kJournalEndKept, "a full count keeps the journal's end checked");

std::filesystem::path cacheFile(const LeagueFiles& files) {
  return files.doorDirectory / kTableCacheFileName;
}

bool isThere(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::size_t linesIn(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), kLineEnd));
}

// What the table depends on that is read whole each time: the roster, the board's own
// key and the checkpoints. Nothing when the checkpoints cannot be read (the full count
// says why).
std::optional<TableSources> fixedSources(const LeagueFiles& files, const LeagueBoard& board) {
  TableSources sources;
  sources.roster =
      rosterDigest(board.config, board.key.publicKey(), board.keyFrom, board.keyOnRoster);
  if (!isThere(files.checkpoints())) return sources;
  std::optional<std::string> text =
      platform::files::readWholeFile(files.checkpoints(), kLargestPeersFile);
  if (!text) return std::nullopt;
  sources.checkpointsLength = text->size();
  sources.checkpointsDigest = digestOf(*text);
  return sources;
}

bool sameFixedSources(const TableSources& a, const TableSources& b) {
  return a.roster == b.roster && a.checkpointsLength == b.checkpointsLength &&
         a.checkpointsDigest == b.checkpointsDigest;
}

std::optional<TableCache> readCache(const LeagueFiles& files) {
  if (!isThere(cacheFile(files))) return std::nullopt;
  std::optional<std::string> text =
      platform::files::readWholeFile(cacheFile(files), kLargestTableCache);
  if (!text) return std::nullopt;
  return parseTableCache(*text);
}

// Written as one step, so that two readers at once leave one whole file; a directory
// this reader may not write keeps the file it has, which the next table checks as any.
void writeCache(const LeagueFiles& files, const TableCache& cache) {
  const std::string text = formatTableCache(cache);
  if (text.size() > kLargestTableCache) return;
  platform::files::replaceFileAtomically(cacheFile(files), text);
}

// The store's batches appended since `mark`, and the store's mark now; nothing when the
// store is not the one the mark was taken of grown by appending.
struct StoreGrowth {
  std::vector<EntryLine> entries;
  FileMark mark;
  bool torn = false;
};
// The `count` bytes of the file at `offset`, when it has them all.
std::optional<std::string> bytesAt(const std::filesystem::path& path, std::uint64_t offset,
                                   std::size_t count) {
  std::optional<platform::files::InputFile> in = platform::files::InputFile::open(path);
  std::string bytes(count, '\0');
  if (!in || !in->readAt(offset, bytes.data(), count)) return std::nullopt;
  return bytes;
}

// The mark of the store as it is now (under the store's lock, so as it was read).
std::optional<FileMark> storeMark(const LeagueFiles& files) {
  if (!isThere(files.store())) return FileMark{};
  const std::uint64_t length = platform::files::fileLength(files.store());
  std::optional<std::string> tail = platform::files::readFileTail(files.store(), kCheckedTailBytes);
  if (!tail) return std::nullopt;
  return markOf(*tail, length);
}

std::optional<StoreGrowth> storeGrowth(const LeagueFiles& files, const FileMark& mark) {
  if (!isThere(files.store())) {
    if (mark.length != 0) return std::nullopt;
    return StoreGrowth{};
  }
  if (platform::files::fileLength(files.store()) < mark.length) return std::nullopt;
  const std::size_t checked =
      static_cast<std::size_t>(std::min<std::uint64_t>(mark.length, kCheckedTailBytes));
  std::optional<std::string> before = bytesAt(files.store(), mark.length - checked, checked);
  if (!before || !(markOf(*before, mark.length) == mark)) return std::nullopt;
  StoreRead read = readStoreEntriesFrom(files.store(), mark.length);
  std::optional<FileMark> now = storeMark(files);
  if (!read.content || read.content->oldForm || !now) return std::nullopt;
  return StoreGrowth{std::move(read.content->entries), *now, read.content->torn};
}

// The journal's lines appended since the sources were taken; nothing when the journal
// is not the one they were taken of grown by appending.
struct JournalGrowth {
  JournalContent content;
  FileMark mark;
  std::size_t lines = 0;
};
std::optional<JournalGrowth> journalGrowth(const LeagueFiles& files, const TableSources& sources) {
  const std::uint64_t checked = std::min<std::uint64_t>(sources.journal.length, kCheckedTailBytes);
  std::optional<JournalBytes> bytes =
      readJournalBytes(files, sources.journal.length - checked, nullptr);
  if (!bytes || bytes->length < sources.journal.length || bytes->text.size() < checked) {
    return std::nullopt;
  }
  const std::string_view text = bytes->text;
  if (!(markOf(text.substr(0, checked), sources.journal.length) == sources.journal)) {
    return std::nullopt;
  }
  const std::string_view added = text.substr(checked);
  JournalGrowth growth{readJournalText(added, sources.journalLines), markOf(text, bytes->length),
                       sources.journalLines + linesIn(added)};
  return growth;
}

// The store's new batches into the tally; false when it cannot count them, or when one
// of them is a journal entry the log is told is refused (which it then no longer is).
// The lines added go to `added`, which a journal entry among them is then known by.
bool countStoreGrowth(TableTally& tally, const StoreGrowth& store, const TableSources& sources,
                      const Roster& roster, std::unordered_set<std::string>& added) {
  std::set<Slot> refused;
  for (const RefusedEntry& entry : sources.journalRefused) {
    refused.emplace(entry.board, entry.sequence);
  }
  for (const EntryLine& entry : store.entries) {
    if (refused.contains(Slot(entry.entry.board, entry.entry.sequence))) return false;
    if (!addStoreEntry(tally, entry, roster)) return false;
    added.insert(entry.line);
  }
  return true;
}

// The journal's new entries into the tally, checked as the full count checks them: false
// when the tally cannot count them, or when one is refused (which the log is told in the
// order of every refused entry: the full count's to say).
bool countJournalGrowth(TableTally& tally, std::vector<EntryLine> entries, const LeagueBoard& board,
                        const std::unordered_set<std::string>& stored) {
  std::vector<EntryLine> fresh;
  markNextKeyGames(entries, board);
  for (EntryLine& entry : entries) {
    if (stored.contains(entry.line)) continue;
    const JournalSlot slot = journalSlotOf(tally, entry);
    if (slot == JournalSlot::Taken) return false;
    if (slot == JournalSlot::Free) fresh.push_back(std::move(entry));
  }
  std::vector<EntryLine> none;
  std::vector<EntryLine> accepted;
  const MergeReport report = withoutPendingKeyRejections(
      mergeEntries(none, std::move(fresh), board.config, &accepted), board);
  if (!report.rejected.empty() || !report.newConflicts.empty()) return false;
  for (const EntryLine& entry : accepted) {
    if (!addJournalEntry(tally, entry, board.config.roster)) return false;
  }
  return true;
}

// What the log is told of the journal's refused entries, on every read.
void reportRefused(const TableSources& sources, const LogSink& log) {
  MergeReport report;
  for (const RefusedEntry& entry : sources.journalRefused) {
    report.rejected.push_back(Rejection{entry.board, entry.sequence, entry.reason});
  }
  logRejections(std::string(kJournalFileName), report, log);
}

// The journal's unreadable lines, those the tallies know of and the new ones.
JournalContent journalDamage(const TableSources& sources, const JournalContent& added) {
  JournalContent damage;
  damage.unreadableLines = sources.journalUnreadable;
  damage.unreadableLines.insert(damage.unreadableLines.end(), added.unreadableLines.begin(),
                                added.unreadableLines.end());
  damage.tornLastLine = added.tornLastLine;
  return damage;
}

// The table from the cache and what was appended since, with the cache moved on; nothing
// when the tallies cannot say what the full count gives.
std::optional<std::vector<LeagueRow>> countFromCache(const LeagueFiles& files,
                                                     const LeagueBoard& board, TableCache cache,
                                                     const LogSink& log) {
  std::optional<StoreGrowth> store = storeGrowth(files, cache.sources.store);
  if (!store) return std::nullopt;
  std::optional<JournalGrowth> journal = journalGrowth(files, cache.sources);
  if (!journal) return std::nullopt;
  std::unordered_set<std::string> stored;
  if (!countStoreGrowth(cache.tally, *store, cache.sources, board.config.roster, stored) ||
      !countJournalGrowth(cache.tally, std::move(journal->content.entries), board, stored)) {
    return std::nullopt;
  }
  JournalContent damage = journalDamage(cache.sources, journal->content);
  reportJournalDamage(damage, log);
  reportRefused(cache.sources, log);
  const bool clean = !store->torn && !damage.tornLastLine;
  const bool movedOn =
      !(store->mark == cache.sources.store) || !(journal->mark == cache.sources.journal);
  std::vector<LeagueRow> rows = tableOf(cache.tally);
  if (clean && movedOn) {
    cache.sources.store = store->mark;
    cache.sources.journal = journal->mark;
    cache.sources.journalLines = journal->lines;
    cache.sources.journalUnreadable = std::move(damage.unreadableLines);
    writeCache(files, cache);
  }
  return rows;
}

CountedTable countInFull(const LeagueFiles& files, const LeagueBoard& board, const LogSink& log,
                         StoreWait wait, std::optional<TableSources> sources) {
  std::size_t logged = 0;
  const LogSink counting = [&log, &logged](const std::string& line) {
    ++logged;
    log(line);
  };
  LockedKnown locked = lockAndRead(files, board, counting, platform::files::FileLock::Shared, wait);
  const std::size_t loggedByJournal = logged;
  CountedTable counted;
  counted.counted = true;
  if (!locked.store) {
    counted.error = locked.error;
    counted.storeBusy = locked.storeBusy;
    return counted;
  }
  const std::vector<Checkpoint> checkpoints =
      checkpointsCountingUnder(readCheckpoints(files, counting), board.config);
  const bool checkpointsRead = logged == loggedByJournal;
  TableTally tally = tallyOf(locked.held, locked.fromJournal, checkpoints);
  counted.rows =
      leagueTable(entriesCountingUnder(std::move(locked.held), board.config.roster), checkpoints);
  // What the log is told of the journal is told again from the tallies, but for a line
  // cut off (its next game ends it) and two entries of one sequence.
  const bool clean = checkpointsRead && locked.journalReport.newConflicts.empty() &&
                     !locked.journalTorn && !locked.store->torn && !locked.store->oldForm;
  std::optional<FileMark> store = storeMark(files);
  if (!sources || !clean || !store) return counted;
  keepRows(tally, *counted.rows);
  sources->store = *store;
  sources->journal = markOf(locked.journalEnd.text, locked.journalEnd.length);
  sources->journalLines = locked.journalLines;
  sources->journalUnreadable = locked.journalUnreadable;
  for (const Rejection& rejection : locked.journalReport.rejected) {
    sources->journalRefused.push_back(
        RefusedEntry{rejection.board, rejection.sequence, rejection.reason});
  }
  writeCache(files, TableCache{std::move(*sources), std::move(tally)});
  return counted;
}

}  // namespace

CountedTable countLeagueTable(const LeagueFiles& files, const LeagueBoard& board,
                              const LogSink& log, StoreWait wait) {
  CountedTable result;
  std::optional<platform::files::RecordFile> lock =
      lockStore(files, platform::files::FileLock::Shared, wait, &result.storeBusy, &result.error);
  if (!lock) return result;
  std::optional<TableSources> sources = fixedSources(files, board);
  if (sources) {
    std::optional<TableCache> cache = readCache(files);
    if (cache && sameFixedSources(cache->sources, *sources)) {
      if (std::optional<std::vector<LeagueRow>> rows =
              countFromCache(files, board, std::move(*cache), log)) {
        result.rows = std::move(rows);
        return result;
      }
    }
  }
  return countInFull(files, board, log, wait, std::move(sources));
}

}  // namespace gax::league
