#include "league/league_reading.h"

#include <algorithm>

#include "league/league_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/text_files.h"

namespace gax::league {

namespace {

// The journal holds this board's games alone: a board that played a game a minute for
// years stays far below this.
constexpr std::size_t kLargestJournal = 4 * kLargestPacket;
// A packet of forgeries could fill the log: beyond this many lines a packet's
// rejections are only counted.
constexpr std::size_t kMostRejectionsLogged = 100;
// A score file that comes and goes faster than the journal is read (a sysop closing
// seasons in a loop) is given up on after this many reads, the last one unlocked.
constexpr int kJournalReadAttempts = 3;

}  // namespace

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

namespace {

bool scoreFileExists(const LeagueFiles& files) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(files.scoreFile, error));
}

std::optional<JournalBytes> readJournalFile(const LeagueFiles& files, std::uint64_t from,
                                            std::string* whyNot) {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(files.journal(), missing))) {
    return JournalBytes{};
  }
  std::optional<std::string> text;
  std::uint64_t length = 0;
  if (from == 0) {
    text = platform::files::readWholeFile(files.journal(), kLargestJournal, whyNot);
    if (text) length = text->size();
  } else {
    length = platform::files::fileLength(files.journal());
    // Shorter than it was: not the journal that was read before.
    if (length < from) return JournalBytes{{}, from, length};
    if (length - from > kLargestJournal) {
      if (whyNot != nullptr) *whyNot = "larger than " + std::to_string(kLargestJournal) + " bytes";
    } else {
      text = platform::files::readFileTail(files.journal(), length - from, whyNot);
      if (text) length = from + text->size();
    }
  }
  if (!text) {
    if (whyNot != nullptr) *whyNot = std::string(kJournalFileName) + ": " + *whyNot;
    return std::nullopt;
  }
  return JournalBytes{std::move(*text), from, length};
}

}  // namespace

std::optional<JournalBytes> readJournalBytes(const LeagueFiles& files, std::uint64_t from,
                                             std::string* whyNot) {
  for (int attempt = 1;; ++attempt) {
    // Shared with other readers, never with a recording in the middle of its append.
    // The score file is only opened to read: a table or an export, run by the sysop as
    // any user, must not leave behind an empty one that the door may not write.
    bool missing = false;
    std::optional<platform::files::RecordFile> scoreLock =
        platform::files::RecordFile::openForReading(files.scoreFile, kLockRecordLength, whyNot, &missing);
    if (!scoreLock && !missing) {
      if (whyNot != nullptr) *whyNot = files.scoreFile.filename().string() + ": " + *whyNot;
      return std::nullopt;
    }
    std::optional<JournalBytes> journal = readJournalFile(files, from, whyNot);
    // Without a score file there is no lock to take; a recording creates the file before
    // it appends, so when there is still none after the read, no append was under way.
    if (scoreLock || !scoreFileExists(files) || attempt == kJournalReadAttempts) return journal;
  }
}

std::optional<JournalContent> readJournal(const LeagueFiles& files, std::string* whyNot) {
  std::optional<JournalBytes> bytes = readJournalBytes(files, 0, whyNot);
  if (!bytes) return std::nullopt;
  return readJournalText(bytes->text);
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

// Rejections of this board's own games signed by a key the roster does not name yet
// are said when each game is recorded, not again on every read.
MergeReport withoutPendingKeyRejections(MergeReport report, const LeagueBoard& board) {
  if (board.keyOnRoster) return report;
  std::erase_if(report.rejected, [&board](const Rejection& rejection) {
    return rejection.board == board.config.boardTag && rejection.sequence >= board.keyFrom;
  });
  return report;
}

// This board's games signed with its next key before the roster names it: held and
// sent like any other, so that a peer whose roster has the key already takes them, and
// counted wherever the roster gives their sequences that key.
void markNextKeyGames(std::vector<EntryLine>& journal, const LeagueBoard& board) {
  if (board.keyOnRoster) return;
  for (EntryLine& entry : journal) {
    if (entry.entry.board == board.config.boardTag && entry.entry.sequence >= board.keyFrom &&
        entry.entry.league == board.config.league &&
        hasValidSignature(entry.entry, board.key.publicKey())) {
      entry.signer = board.key.publicKey();
    }
  }
}

std::optional<platform::files::RecordFile> lockStore(const LeagueFiles& files,
                                                     platform::files::FileLock lockKind,
                                                     StoreWait wait, bool* busy,
                                                     std::string* error) {
  std::string whyNot;
  std::optional<platform::files::RecordFile> lock =
      wait == StoreWait::None ? platform::files::RecordFile::openIfFree(
                                    files.lockFile(), kLockRecordLength, lockKind, busy, &whyNot)
                              : platform::files::RecordFile::open(
                                    files.lockFile(), kLockRecordLength, lockKind, &whyNot);
  if (!lock) *error = std::string(kLockFileName) + ": " + whyNot;
  return lock;
}

LockedKnown lockAndRead(const LeagueFiles& files, const LeagueBoard& board, const LogSink& log,
                        platform::files::FileLock lockKind, StoreWait wait) {
  LockedKnown result;
  std::string whyNot;
  result.lock = lockStore(files, lockKind, wait, &result.storeBusy, &result.error);
  if (!result.lock) return result;
  StoreRead store = readStore(files.store());
  if (!store.content) {
    result.error = store.error;
    return result;
  }
  std::optional<JournalBytes> bytes = readJournalBytes(files, 0, &whyNot);
  if (!bytes) {
    result.error = whyNot;
    return result;
  }
  JournalContent journal = readJournalText(bytes->text);
  reportJournalDamage(journal, log);
  result.journalUnreadable = journal.unreadableLines;
  result.journalTorn = journal.tornLastLine;
  result.journalLines =
      static_cast<std::size_t>(std::count(bytes->text.begin(), bytes->text.end(), '\n'));
  if (bytes->text.size() > kJournalEndKept) {
    bytes->text.erase(0, bytes->text.size() - kJournalEndKept);
  }
  result.journalEnd = std::move(*bytes);
  result.held = std::move(store.content->entries);
  store.content->entries.clear();
  putInSetOrder(result.held);
  markNextKeyGames(journal.entries, board);
  MergeReport own =
      mergeEntries(result.held, std::move(journal.entries), board.config, &result.fromJournal);
  result.journalReport = withoutPendingKeyRejections(std::move(own), board);
  logRejections(std::string(kJournalFileName), result.journalReport, log);
  result.store = std::move(store.content);
  return result;
}

// The signers of a store of the first form's entries, found among their boards' keys;
// an entry signed by none of them is left out and counted in the log.
void findSigners(std::vector<EntryLine>& held, const LeagueConfig& config, const LogSink& log) {
  std::size_t unsigned_ = 0;
  std::erase_if(held, [&](EntryLine& entry) {
    if (!entry.signer.empty()) return false;
    std::optional<std::string> signer = signerOf(entry.entry, config.roster);
    if (!signer) {
      ++unsigned_;
      return true;
    }
    entry.signer = std::move(*signer);
    return false;
  });
  if (unsigned_ > 0) {
    log("League: " + std::string(kStoreFileName) + ": " + std::to_string(unsigned_) +
        " entries of the old store are signed by no key on the roster; left out as it is "
        "written anew");
  }
}

PeerSummaries readPeers(const LeagueFiles& files, const LogSink& log) {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(files.peers(), missing))) return {};
  std::string whyNot;
  std::optional<std::string> text =
      platform::files::readWholeFile(files.peers(), kLargestPeersFile, &whyNot);
  std::optional<PeerSummaries> peers;
  if (text) peers = parsePeerSummaries(*text);
  if (!peers) {
    log("League: " + std::string(kPeersFileName) + " cannot be read (" +
        (text ? std::string("not a file of peers' summaries") : whyNot) +
        "); the next exports hold everything");
    return {};
  }
  return std::move(*peers);
}

HeldCheckpoints readCheckpoints(const LeagueFiles& files, const LogSink& log) {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(files.checkpoints(), missing))) {
    return {};
  }
  std::string whyNot;
  std::optional<std::string> text =
      platform::files::readWholeFile(files.checkpoints(), kLargestPeersFile, &whyNot);
  std::optional<HeldCheckpoints> held;
  if (text) held = parseCheckpointsFile(*text);
  if (!held) {
    log("League: " + std::string(kCheckpointsFileName) + " cannot be read (" +
        (text ? std::string("not a file of checkpoints") : whyNot) +
        "); the table counts the entries held alone");
    return {};
  }
  return std::move(*held);
}

void keepCheckpoints(const LeagueFiles& files, const HeldCheckpoints& held, bool changed,
                     const LogSink& log) {
  std::string whyNot;
  if (changed &&
      !platform::files::replaceFileAtomically(files.checkpoints(), formatCheckpointsFile(held), &whyNot)) {
    log("League: " + std::string(kCheckpointsFileName) + " cannot be written: " + whyNot);
  }
}

}  // namespace gax::league
