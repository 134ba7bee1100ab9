#include "league/league_files.h"

#include <algorithm>
#include <functional>
#include <map>

#include "league/held_keys.h"
#include "league/league_checkpoints_file.h"
#include "league/league_text.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/durable_write.h"
#include "platform/record_file.h"
#include "platform/text_files.h"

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
// The peers' summaries: far more than a thousand boards' take.
constexpr std::size_t kLargestPeersFile = 16 * 1024 * 1024;
// "end " and the digits of the largest count of lines.
constexpr std::size_t kLongestEndLine = 32;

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

std::optional<JournalContent> readJournal(const LeagueFiles& files, std::string* whyNot) {
  // Shared with other readers, never with a recording in the middle of its append.
  std::optional<platform::RecordFile> scoreLock = platform::RecordFile::open(
      files.scoreFile, kLockRecordLength, platform::FileLock::Shared, whyNot);
  if (!scoreLock) {
    if (whyNot != nullptr) *whyNot = files.scoreFile.filename().string() + ": " + *whyNot;
    return std::nullopt;
  }
  std::optional<std::string> text =
      platform::readWholeFile(files.journal(), kLargestJournal, whyNot);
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
  std::optional<platform::RecordFile> lock;
  std::optional<StoreContent> store;   // its entries moved to `held`
  std::vector<EntryLine> held;         // the store's entries and the journal's, in set order
  std::vector<EntryLine> fromJournal;  // the journal's entries the store does not hold
  std::string error;
};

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

LockedKnown lockAndRead(const LeagueFiles& files, const LeagueBoard& board, const LogSink& log,
                        platform::FileLock lockKind) {
  LockedKnown result;
  std::string whyNot;
  result.lock = platform::RecordFile::open(files.lockFile(), kLockRecordLength, lockKind, &whyNot);
  if (!result.lock) {
    result.error = std::string(kLockFileName) + ": " + whyNot;
    return result;
  }
  StoreRead store = readStore(files.store());
  if (!store.content) {
    result.error = store.error;
    return result;
  }
  std::optional<JournalContent> journal = readJournal(files, &whyNot);
  if (!journal) {
    result.error = whyNot;
    return result;
  }
  reportJournalDamage(*journal, log);
  result.held = std::move(store.content->entries);
  store.content->entries.clear();
  putInSetOrder(result.held);
  markNextKeyGames(journal->entries, board);
  MergeReport own =
      mergeEntries(result.held, std::move(journal->entries), board.config, &result.fromJournal);
  logRejections(std::string(kJournalFileName), withoutPendingKeyRejections(own, board), log);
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
      platform::readWholeFile(files.peers(), kLargestPeersFile, &whyNot);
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
      platform::readWholeFile(files.checkpoints(), kLargestPeersFile, &whyNot);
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
      !platform::replaceFileAtomically(files.checkpoints(), formatCheckpointsFile(held), &whyNot)) {
    log("League: " + std::string(kCheckpointsFileName) + " cannot be written: " + whyNot);
  }
}

// Keeps the packet's summary for its sender when it is newer than the one kept; why
// not, when it is refused.
std::string keepSummary(const ParsedPacket& packet, const LeagueBoard& board, PeerSummaries& peers,
                        bool& changed) {
  if (!packet.summary) return {};
  const SignedSummary& summary = *packet.summary;
  if (summary.from == board.config.boardTag) return "a summary of this board itself";
  if (std::optional<std::string> why = whySummaryRefused(summary, board.config)) return *why;
  auto kept = peers.find(summary.from);
  if (kept != peers.end() && kept->second.time > summary.time) return {};
  if (kept == peers.end() || !(kept->second == summary)) {
    peers[summary.from] = summary;
    changed = true;
  }
  return {};
}

// Merges a packet's entries into what is held, those added going to the batch.
using Merge = std::function<MergeReport(std::vector<EntryLine>)>;
// Takes a checkpoint, or says why not.
using Admit = std::function<std::optional<std::string>(const Checkpoint&)>;

PacketVerdict importOne(const std::filesystem::path& packet, const Merge& merge, const Admit& admit,
                        const LeagueBoard& board, PeerSummaries& peers, bool& peersChanged,
                        const LogSink& log) {
  PacketVerdict verdict;
  verdict.file = packet;
  std::string whyNot;
  std::optional<std::string> text = platform::readWholeFile(packet, kLargestPacket, &whyNot);
  ParsedPacket parsed;
  if (text) parsed = parsePacket(*text);
  if (!text) {
    verdict.error = whyNot;
  } else if (!parsed.entries) {
    verdict.error =
        (parsed.line == 0 ? "" : "line " + std::to_string(parsed.line) + ": ") + parsed.error;
  } else {
    verdict.isPacket = true;
    verdict.summaryRefused = keepSummary(parsed, board, peers, peersChanged);
    if (!verdict.summaryRefused.empty()) {
      log("League: packet " + fileName(packet) + ": summary refused: " + verdict.summaryRefused +
          "; its entries are checked on their own");
    }
    verdict.report = merge(std::move(*parsed.entries));
    for (const Checkpoint& checkpoint : parsed.checkpoints) {
      if (std::optional<std::string> why = admit(checkpoint)) {
        log("League: packet " + fileName(packet) + ": checkpoint refused: " + *why);
        verdict.checkpointsRefused.push_back(*why);
      }
    }
    logRejections("packet " + fileName(packet), verdict.report, log);
  }
  if (!verdict.isPacket) {
    log("League: packet " + fileName(packet) + " refused, not a packet: " + verdict.error);
  }
  return verdict;
}

}  // namespace

std::optional<JournalTail> readJournalTailOf(const LeagueFiles& files, std::string* whyNot) {
  std::optional<std::string> tail =
      platform::readFileTail(files.journal(), kJournalTailBytes, whyNot);
  if (!tail) return std::nullopt;
  const bool wholeFile = platform::fileLength(files.journal()) <= tail->size();
  return readJournalTail(*tail, wholeFile);
}

bool appendJournalLines(const LeagueFiles& files, const JournalTail& tail,
                        const std::vector<std::string>& lines, std::string* whyNot) {
  std::string text;
  if (tail.empty) text.append(kJournalHeader).push_back(kLineEnd);
  if (!tail.tornLine.empty()) text.push_back(kLineEnd);
  for (const std::string& line : lines) text.append(line).push_back(kLineEnd);
  return platform::appendDurably(files.journal(), text, whyNot);
}

KnownEntries readKnownEntries(const LeagueFiles& files, const LeagueBoard& board,
                              const LogSink& log) {
  LockedKnown locked = lockAndRead(files, board, log, platform::FileLock::Shared);
  if (!locked.store) return KnownEntries{std::nullopt, locked.error};
  return KnownEntries{entriesCountingUnder(std::move(locked.held), board.config.roster), {}};
}

LoadedStanding loadLeagueStanding(const LeagueFiles& files, const LogSink& log) {
  LoadedStanding loaded;
  LoadedBoard board = loadLeagueBoard(files.doorDirectory);
  loaded.present = board.present;
  if (!board.board) {
    loaded.error = board.error;
    return loaded;
  }
  KnownEntries known = readKnownEntries(files, *board.board, log);
  if (!known.entries) {
    loaded.error = known.error;
    return loaded;
  }
  const std::vector<Checkpoint> checkpoints =
      checkpointsCountingUnder(readCheckpoints(files, log), board.board->config);
  loaded.standing =
      LeagueStanding{board.board->config.league, leagueTable(*known.entries, checkpoints)};
  return loaded;
}

namespace {

void keepPeers(const LeagueFiles& files, const PeerSummaries& peers, bool changed,
               const LogSink& log) {
  std::string whyNot;
  if (changed &&
      !platform::replaceFileAtomically(files.peers(), formatPeerSummaries(peers), &whyNot)) {
    log("League: " + std::string(kPeersFileName) + " cannot be written: " + whyNot +
        "; the next exports send more than their peers lack");
  }
}

bool anyPacket(const ImportResult& result) {
  return std::any_of(result.packets.begin(), result.packets.end(),
                     [](const PacketVerdict& verdict) { return verdict.isPacket; });
}

// The import into a store that is missing or of the first form: it is written whole,
// in the new form, from everything held.
ImportResult importRewriting(const LeagueFiles& files, const LeagueBoard& board,
                             const std::vector<std::filesystem::path>& packets,
                             const LogSink& log) {
  ImportResult result;
  LockedKnown locked = lockAndRead(files, board, log, platform::FileLock::Exclusive);
  if (!locked.store) {
    result.error = locked.error;
    return result;
  }
  PeerSummaries peers = readPeers(files, log);
  bool peersChanged = false;
  std::vector<EntryLine> added = std::move(locked.fromJournal);
  std::size_t fromPackets = 0;
  const Merge merge = [&](std::vector<EntryLine> entries) {
    return mergeEntries(locked.held, std::move(entries), board.config, &added);
  };
  HeldCheckpoints checkpoints = readCheckpoints(files, log);
  bool checkpointsChanged = false;
  const Admit admit = [&](const Checkpoint& checkpoint) {
    std::vector<HeldKey> keys;
    for (const EntryLine& entry : locked.held) {
      if (entry.entry.board == checkpoint.board) keys.push_back(keyOf(entry));
    }
    std::sort(keys.begin(), keys.end());
    return admitCheckpoint(checkpoints, checkpoint, board.config, keys, checkpointsChanged);
  };
  for (const std::filesystem::path& packet : packets) {
    result.packets.push_back(importOne(packet, merge, admit, board, peers, peersChanged, log));
    fromPackets += result.packets.back().report.added;
  }
  keepCheckpoints(files, checkpoints, checkpointsChanged, log);
  // A file that is no packet leaves the store exactly as it was.
  if (!anyPacket(result)) return result;
  StoreContent& store = *locked.store;
  if (fromPackets > 0 || !(store.oldForm || store.missing)) {
    findSigners(locked.held, board.config, log);
    store.entries = std::move(locked.held);
    std::string whyNot;
    if (!appendToStore(files.store(), store, {}, &whyNot)) {
      result.error = std::string(kStoreFileName) + " cannot be written: " + whyNot;
      return result;
    }
    result.storeWritten = true;
  }
  keepPeers(files, peers, peersChanged, log);
  return result;
}

// The last sequence of each board that a checkpoint held covers.
using CoveredRanges = std::map<std::string, std::uint64_t>;

CoveredRanges coveredBy(const std::vector<Checkpoint>& checkpoints) {
  CoveredRanges covered;
  for (const Checkpoint& checkpoint : checkpoints) covered[checkpoint.board] = checkpoint.upTo;
  return covered;
}

bool isCovered(const EntryLine& entry, const CoveredRanges& covered) {
  auto range = covered.find(entry.entry.board);
  return range != covered.end() && entry.entry.sequence <= range->second;
}

// Takes out the entries a checkpoint covers, which are known through it; how many.
std::size_t dropCovered(std::vector<EntryLine>& entries, const CoveredRanges& covered) {
  if (covered.empty()) return 0;
  return static_cast<std::size_t>(
      std::erase_if(entries, [&](const EntryLine& entry) { return isCovered(entry, covered); }));
}

// The entries of ranges that a checkpoint covers and that every peer's summary shows it
// holds are dropped from the store, which is written anew without them as one step:
// the store grows with the callers, not with the games.
void dropWhatEveryPeerHolds(const LeagueFiles& files, const std::vector<Checkpoint>& checkpoints,
                            const PeerSummaries& peers, const HeldKeys& keys, const LogSink& log) {
  if (peers.empty()) return;
  CoveredRanges droppable;
  for (const Checkpoint& checkpoint : checkpoints) {
    const bool allHold = std::all_of(peers.begin(), peers.end(), [&](const auto& peer) {
      return covers(peer.second.summary, checkpoint.board, checkpoint.upTo);
    });
    const std::vector<HeldKey> held = keys.ofBoard(checkpoint.board);
    if (allHold && !held.empty() && held.front().sequence <= checkpoint.upTo) {
      droppable[checkpoint.board] = checkpoint.upTo;
    }
  }
  if (droppable.empty()) return;
  StoreRead store = readStore(files.store());
  if (!store.content) return;
  const std::size_t dropped = dropCovered(store.content->entries, droppable);
  std::string whyNot;
  if (!rewriteStore(files.store(), store.content->entries, &whyNot)) {
    log("League: " + std::string(kStoreFileName) + " cannot be written without the entries " +
        "its checkpoints cover: " + whyNot);
    return;
  }
  log("League: " + std::string(kStoreFileName) + ": " + std::to_string(dropped) +
      " entries that checkpoints cover and every peer holds are dropped");
}

}  // namespace

ImportResult importPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const std::vector<std::filesystem::path>& packets, const LogSink& log) {
  ImportResult result;
  std::string whyNot;
  std::optional<platform::RecordFile> lock = platform::RecordFile::open(
      files.lockFile(), kLockRecordLength, platform::FileLock::Exclusive, &whyNot);
  if (!lock) {
    result.error = std::string(kLockFileName) + ": " + whyNot;
    return result;
  }
  // The keys of what the store holds are all an import needs of it.
  StoreRead store = readStore(files.store(), true);
  if (!store.content) {
    result.error = store.error;
    return result;
  }
  if (store.content->oldForm || store.content->missing) {
    lock.reset();
    return importRewriting(files, board, packets, log);
  }
  std::optional<JournalContent> journal = readJournal(files, &whyNot);
  if (!journal) {
    result.error = whyNot;
    return result;
  }
  reportJournalDamage(*journal, log);
  markNextKeyGames(journal->entries, board);
  HeldKeys keys(std::move(store.content->keys));
  HeldCheckpoints checkpoints = readCheckpoints(files, log);
  CoveredRanges covered = coveredBy(checkpointsCountingUnder(checkpoints, board.config));
  // This board's games the store does not hold yet go into it with what arrives, so
  // that a read checks only the journal's newest games again.
  std::vector<EntryLine> added;
  const Merge merge = [&](std::vector<EntryLine> entries) {
    const std::size_t known = dropCovered(entries, covered);
    MergeReport report = mergeIntoKeys(keys, std::move(entries), board.config, added);
    report.alreadyKnown += known;
    return report;
  };
  MergeReport own = merge(std::move(journal->entries));
  logRejections(std::string(kJournalFileName), withoutPendingKeyRejections(own, board), log);
  PeerSummaries peers = readPeers(files, log);
  bool peersChanged = false;
  bool checkpointsChanged = false;
  const Admit admit = [&](const Checkpoint& checkpoint) {
    std::optional<std::string> why = admitCheckpoint(
        checkpoints, checkpoint, board.config, keys.ofBoard(checkpoint.board), checkpointsChanged);
    if (!why) covered = coveredBy(checkpointsCountingUnder(checkpoints, board.config));
    return why;
  };
  for (const std::filesystem::path& packet : packets) {
    result.packets.push_back(importOne(packet, merge, admit, board, peers, peersChanged, log));
  }
  keepCheckpoints(files, checkpoints, checkpointsChanged, log);
  if (!anyPacket(result)) return result;
  if (!added.empty()) {
    if (!appendToStore(files.store(), *store.content, added, &whyNot)) {
      result.error = std::string(kStoreFileName) + " cannot be written: " + whyNot;
      return result;
    }
    result.storeWritten = true;
  }
  keepPeers(files, peers, peersChanged, log);
  dropWhatEveryPeerHolds(files, checkpointsCountingUnder(checkpoints, board.config), peers, keys,
                         log);
  return result;
}

std::optional<std::uint64_t> makeOwnCheckpoint(const LeagueFiles& files, const LeagueBoard& board,
                                               const LogSink& log, std::string* whyNot) {
  LockedKnown locked = lockAndRead(files, board, log, platform::FileLock::Exclusive);
  if (!locked.store) {
    *whyNot = locked.error;
    return std::nullopt;
  }
  std::optional<Checkpoint> checkpoint =
      makeCheckpoint(locked.held, board.config.league, board.config.boardTag, board.key);
  if (!checkpoint) {
    *whyNot = "this board holds none of its own games from its first one on";
    return std::nullopt;
  }
  std::vector<HeldKey> keys;
  for (const EntryLine& entry : locked.held) {
    if (entry.entry.board == board.config.boardTag) keys.push_back(keyOf(entry));
  }
  std::sort(keys.begin(), keys.end());
  HeldCheckpoints held = readCheckpoints(files, log);
  bool changed = false;
  if (std::optional<std::string> why =
          admitCheckpoint(held, *checkpoint, board.config, keys, changed)) {
    *whyNot = *why;
    return std::nullopt;
  }
  if (changed &&
      !platform::replaceFileAtomically(files.checkpoints(), formatCheckpointsFile(held), whyNot)) {
    return std::nullopt;
  }
  return checkpoint->upTo;
}

std::filesystem::path packetPart(const std::filesystem::path& file, std::size_t index) {
  if (index <= 1) return file;
  std::filesystem::path part = file;
  part.replace_filename(file.stem().string() + "-" + std::to_string(index) +
                        file.extension().string());
  return part;
}

namespace {

// The entries in groups that each fit one packet with `overhead` bytes besides them.
std::vector<std::vector<EntryLine>> inPackets(std::vector<EntryLine> entries,
                                              std::size_t overhead) {
  std::vector<std::vector<EntryLine>> packets(1);
  std::size_t size = overhead;
  for (EntryLine& entry : entries) {
    const std::size_t bytes = entry.line.size() + 1;
    if (size + bytes > kLargestPacketWritten && !packets.back().empty()) {
      packets.emplace_back();
      size = overhead;
    }
    size += bytes;
    packets.back().push_back(std::move(entry));
  }
  return packets;
}

}  // namespace

ExportResult exportPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const ExportRequest& request, const LogSink& log) {
  ExportResult result;
  LockedKnown locked = lockAndRead(files, board, log, platform::FileLock::Shared);
  if (!locked.store) {
    result.error = locked.error;
    return result;
  }
  std::vector<EntryLine> held = std::move(locked.held);
  std::vector<std::string> texts;
  if (request.forPeer.empty()) {
    result.entries = held.size();
    for (const std::vector<EntryLine>& part :
         inPackets(std::move(held), formatPacket({}).size() + kLongestEndLine))
      texts.push_back(formatPacket(part));
  } else {
    const std::vector<Checkpoint> checkpoints =
        checkpointsCountingUnder(readCheckpoints(files, log), board.config);
    SignedSummary summary{board.config.boardTag, request.now, summaryOf(held), {}};
    addCheckpointsTo(summary.summary, checkpoints);
    signSummary(summary, board.key);
    PeerSummaries peers = readPeers(files, log);
    auto peer = peers.find(request.forPeer);
    result.peerSummaryKnown = peer != peers.end();
    if (result.peerSummaryKnown) {
      std::erase_if(held, [&peer](const EntryLine& entry) {
        return covers(peer->second.summary, entry.entry.board, entry.entry.sequence);
      });
    }
    // A peer that lacks what a checkpoint covers gets the checkpoint instead.
    std::vector<Checkpoint> sent;
    for (const Checkpoint& checkpoint : checkpoints) {
      if (result.peerSummaryKnown &&
          covers(peer->second.summary, checkpoint.board, checkpoint.upTo)) {
        continue;
      }
      sent.push_back(checkpoint);
      std::erase_if(held, [&checkpoint](const EntryLine& entry) {
        return entry.entry.board == checkpoint.board && entry.entry.sequence <= checkpoint.upTo;
      });
    }
    result.entries = held.size();
    std::vector<std::vector<EntryLine>> parts =
        inPackets(std::move(held), summaryPacketOverhead(summary));
    for (std::size_t index = 0; index < parts.size(); ++index) {
      texts.push_back(formatSummaryPacket(summary, parts[index],
                                          index == 0 ? sent : std::vector<Checkpoint>{}));
    }
  }
  std::string whyNot;
  for (std::size_t index = 1; index <= texts.size(); ++index) {
    const std::filesystem::path path = packetPart(request.file, index);
    if (!platform::replaceFileAtomically(path, texts[index - 1], &whyNot)) {
      result.error = quoted(path.string(), kLongestLine) + ": " + whyNot;
      return result;
    }
    result.packets.push_back(path);
  }
  return result;
}

}  // namespace gax::league
