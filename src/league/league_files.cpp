#include "league/league_files.h"

#include <algorithm>

#include "league/league_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/durable_write.h"
#include "platform/files/record_file.h"
#include "platform/files/text_files.h"

namespace gax::league {

namespace {

// The journal holds this board's games alone: a board that played a game a minute for
// years stays far below this.
constexpr std::size_t kLargestJournal = 4 * kLargestPacket;
// A packet of forgeries could fill the log: beyond this many lines a packet's
// rejections are only counted.
constexpr std::size_t kMostRejectionsLogged = 100;
constexpr std::size_t kLockRecordLength = 1;
constexpr char kLineEnd = '\n';

std::string fileName(const std::filesystem::path& path) {
  return quoted(path.filename().string(), kLongestTag * 4);
}

void logRejections(const std::string& source, const MergeReport& report, const LogSink& log) {
  std::size_t logged = 0;
  for (const Rejection& rejection : report.rejected) {
    if (logged++ == kMostRejectionsLogged) break;
    log("League: " + source + ": entry " + rejection.board + " " +
        std::to_string(rejection.sequence) +
        " rejected: " + std::string(reasonText(rejection.reason)));
  }
  if (report.rejected.size() > kMostRejectionsLogged) {
    log("League: " + source + ": " +
        std::to_string(report.rejected.size() - kMostRejectionsLogged) + " more entries rejected");
  }
  for (const Conflict& conflict : report.newConflicts) {
    log("League: " + source + ": board " + conflict.board + " signed two different entries for " +
        "sequence " + std::to_string(conflict.sequence) + "; both are kept out of the table");
  }
}

// The store as it was written, with its text; empty when there is none yet.
struct StoreRead {
  std::optional<std::vector<EntryLine>> entries;
  std::string text;
  std::string error;
};

StoreRead readStore(const LeagueFiles& files) {
  StoreRead read;
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(files.store(), missing))) {
    read.entries.emplace();
    return read;
  }
  std::string whyNot;
  std::optional<std::string> text =
      platform::files::readWholeFile(files.store(), kLargestPacket, &whyNot);
  if (!text) {
    read.error = std::string(kStoreFileName) + ": " + whyNot;
    return read;
  }
  ParsedPacket parsed = parsePacket(*text);
  if (!parsed.entries) {
    read.error = std::string(kStoreFileName) +
                 (parsed.line == 0 ? "" : " line " + std::to_string(parsed.line)) + ": " +
                 parsed.error + " (the store is left as it is)";
    return read;
  }
  read.entries = std::move(parsed.entries);
  read.text = std::move(*text);
  return read;
}

bool scoreFileExists(const LeagueFiles& files) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(files.scoreFile, error));
}

// A score file that comes and goes faster than the journal is read (a sysop closing
// seasons in a loop) is given up on after this many reads, the last one unlocked.
constexpr int kJournalReadAttempts = 3;

std::optional<JournalContent> readJournalFile(const LeagueFiles& files, std::string* whyNot);

std::optional<JournalContent> readJournal(const LeagueFiles& files, std::string* whyNot) {
  for (int attempt = 1;; ++attempt) {
    // Shared with other readers, never with a recording in the middle of its append.
    // The score file is only opened to read: a table or an export, run by the sysop as
    // any user, must not leave behind an empty one that the door may not write.
    bool missing = false;
    std::optional<platform::files::RecordFile> scoreLock =
        platform::files::RecordFile::openForReading(files.scoreFile, kLockRecordLength, whyNot,
                                                    &missing);
    if (!scoreLock && !missing) {
      if (whyNot != nullptr) *whyNot = files.scoreFile.filename().string() + ": " + *whyNot;
      return std::nullopt;
    }
    std::optional<JournalContent> journal = readJournalFile(files, whyNot);
    // Without a score file there is no lock to take; a recording creates the file before
    // it appends, so when there is still none after the read, no append was under way.
    if (scoreLock || !scoreFileExists(files) || attempt == kJournalReadAttempts) return journal;
  }
}

std::optional<JournalContent> readJournalFile(const LeagueFiles& files, std::string* whyNot) {
  std::optional<std::string> text =
      platform::files::readWholeFile(files.journal(), kLargestJournal, whyNot);
  if (!text) {
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(files.journal(), missing))) {
      return JournalContent{};
    }
    if (whyNot != nullptr) *whyNot = std::string(kJournalFileName) + ": " + *whyNot;
    return std::nullopt;
  }
  return readJournalText(*text);
}

void reportJournalDamage(const JournalContent& journal, const LogSink& log) {
  for (std::size_t line : journal.unreadableLines) {
    log("League: " + std::string(kJournalFileName) + " line " + std::to_string(line) +
        " cannot be read and is ignored");
  }
  if (journal.tornLastLine) {
    log("League: " + std::string(kJournalFileName) +
        " ends in a line cut off (a crash while a game was journaled); it is ignored");
  }
}

struct LockedKnown {
  std::optional<platform::files::RecordFile> lock;
  KnownEntries known;
  std::string storeText;
};

LockedKnown lockAndRead(const LeagueFiles& files, const LeagueBoard& board, const LogSink& log,
                        platform::files::FileLock lockKind, StoreWait wait = StoreWait::Bounded) {
  LockedKnown result;
  std::string whyNot;
  result.lock =
      wait == StoreWait::None
          ? platform::files::RecordFile::openIfFree(files.lockFile(), kLockRecordLength, lockKind,
                                                    &result.known.storeBusy, &whyNot)
          : platform::files::RecordFile::open(files.lockFile(), kLockRecordLength, lockKind,
                                              &whyNot);
  if (!result.lock) {
    result.known.error = std::string(kLockFileName) + ": " + whyNot;
    return result;
  }
  StoreRead store = readStore(files);
  if (!store.entries) {
    result.known.error = store.error;
    return result;
  }
  std::optional<JournalContent> journal = readJournal(files, &whyNot);
  if (!journal) {
    result.known.error = whyNot;
    return result;
  }
  reportJournalDamage(*journal, log);
  std::vector<EntryLine> entries = std::move(*store.entries);
  putInSetOrder(entries);
  MergeReport own = mergeEntries(entries, std::move(journal->entries), board.config);
  logRejections(std::string(kJournalFileName), own, log);
  result.known.entries = std::move(entries);
  result.storeText = std::move(store.text);
  return result;
}

}  // namespace

std::optional<JournalTail> readJournalTailOf(const LeagueFiles& files, std::string* whyNot) {
  std::optional<std::string> tail =
      platform::files::readFileTail(files.journal(), kJournalTailBytes, whyNot);
  if (!tail) return std::nullopt;
  const bool wholeFile = platform::files::fileLength(files.journal()) <= tail->size();
  return readJournalTail(*tail, wholeFile);
}

bool appendJournalLines(const LeagueFiles& files, const JournalTail& tail,
                        const std::vector<std::string>& lines, std::string* whyNot) {
  std::string text;
  if (tail.empty) text.append(kJournalHeader).push_back(kLineEnd);
  if (!tail.tornLine.empty()) text.push_back(kLineEnd);
  for (const std::string& line : lines) text.append(line).push_back(kLineEnd);
  return platform::files::appendDurably(files.journal(), text, whyNot);
}

KnownEntries readKnownEntries(const LeagueFiles& files, const LeagueBoard& board,
                              const LogSink& log, StoreWait wait) {
  return lockAndRead(files, board, log, platform::files::FileLock::Shared, wait).known;
}

LoadedStanding loadLeagueStanding(const LeagueFiles& files, const LogSink& log, StoreWait wait) {
  LoadedStanding loaded;
  LoadedBoard board = loadLeagueBoard(files.doorDirectory);
  loaded.present = board.present;
  if (!board.board) {
    loaded.error = board.error;
    return loaded;
  }
  KnownEntries known = readKnownEntries(files, *board.board, log, wait);
  if (!known.entries) {
    loaded.error = known.error;
    loaded.storeBusy = known.storeBusy;
    return loaded;
  }
  loaded.standing = LeagueStanding{board.board->config.league, leagueTable(*known.entries)};
  return loaded;
}

ImportResult importPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const std::vector<std::filesystem::path>& packets, const LogSink& log) {
  ImportResult result;
  LockedKnown locked = lockAndRead(files, board, log, platform::files::FileLock::Exclusive);
  if (!locked.known.entries) {
    result.error = locked.known.error;
    return result;
  }
  std::vector<EntryLine>& known = *locked.known.entries;
  for (const std::filesystem::path& packet : packets) {
    PacketVerdict verdict;
    verdict.file = packet;
    std::string whyNot;
    std::optional<std::string> text =
        platform::files::readWholeFile(packet, kLargestPacket, &whyNot);
    ParsedPacket parsed;
    if (text) parsed = parsePacket(*text);
    if (!text) {
      verdict.error = whyNot;
    } else if (!parsed.entries) {
      verdict.error =
          (parsed.line == 0 ? "" : "line " + std::to_string(parsed.line) + ": ") + parsed.error;
    } else {
      verdict.isPacket = true;
      verdict.report = mergeEntries(known, std::move(*parsed.entries), board.config);
      logRejections("packet " + fileName(packet), verdict.report, log);
    }
    if (!verdict.isPacket) {
      log("League: packet " + fileName(packet) + " refused, not a packet: " + verdict.error);
    }
    result.packets.push_back(std::move(verdict));
  }
  // A file that is no packet leaves the store exactly as it was.
  const bool anyPacket = std::any_of(result.packets.begin(), result.packets.end(),
                                     [](const PacketVerdict& verdict) { return verdict.isPacket; });
  const std::string storeText = formatPacket(known);
  if (!anyPacket || storeText == locked.storeText) return result;
  std::string whyNot;
  if (!platform::files::replaceFileAtomically(files.store(), storeText, &whyNot)) {
    result.error = std::string(kStoreFileName) + " cannot be written: " + whyNot;
    return result;
  }
  result.storeWritten = true;
  return result;
}

std::optional<std::size_t> exportPacket(const LeagueFiles& files, const LeagueBoard& board,
                                        const std::filesystem::path& packet, const LogSink& log,
                                        std::string* whyNot) {
  KnownEntries known = readKnownEntries(files, board, log);
  if (!known.entries) {
    if (whyNot != nullptr) *whyNot = known.error;
    return std::nullopt;
  }
  if (!platform::files::replaceFileAtomically(packet, formatPacket(*known.entries), whyNot)) {
    return std::nullopt;
  }
  return known.entries->size();
}

}  // namespace gax::league
