#include "league/league_files.h"

#include <algorithm>
#include <functional>
#include <map>

#include "league/held_keys.h"
#include "league/league_key_index.h"
#include "league/league_reading.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"

// The import of packets into the store.
namespace gax::league {

namespace {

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
  std::optional<std::string> text = platform::files::readWholeFile(packet, kLargestPacket, &whyNot);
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

void keepPeers(const LeagueFiles& files, const PeerSummaries& peers, bool changed,
               const LogSink& log) {
  std::string whyNot;
  if (changed &&
      !platform::files::replaceFileAtomically(files.peers(), formatPeerSummaries(peers), &whyNot)) {
    log("League: " + std::string(kPeersFileName) + " cannot be written: " + whyNot +
        "; the next exports send more than their peers lack");
  }
}

bool anyPacket(const ImportResult& result) {
  return std::any_of(result.packets.begin(), result.packets.end(),
                     [](const PacketVerdict& verdict) { return verdict.isPacket; });
}

std::filesystem::path keyIndexOf(const LeagueFiles& files) {
  return files.doorDirectory / kIndexFileName;
}

// The index built again after the store was written whole, under the store's lock; a
// failure leaves it to the next import, which finds it does not match.
void rebuildKeyIndex(const LeagueFiles& files, const LogSink& log) {
  OpenedIndex rebuilt = KeyIndex::rebuild(files.store(), keyIndexOf(files));
  if (!rebuilt.index) {
    log("League: " + rebuilt.error + "; the next import builds it from the store");
  }
}

// The keys of the batch just appended go into the index; when they cannot, the index
// is left behind the store, and the next import extends it from the store.
void indexAppended(const LeagueFiles& files, KeyIndex& index, const HeldKeys& keys,
                   const LogSink& log) {
  std::string whyNot = "the store cannot be read";
  std::error_code error;
  const std::uint64_t length = std::filesystem::file_size(files.store(), error);
  std::optional<StoreMark> mark;
  if (!error) mark = markOf(files.store(), length);
  if (!mark ||
      !index.add(std::vector<HeldKey>(keys.added().begin(), keys.added().end()), *mark, &whyNot)) {
    log("League: " + std::string(kIndexFileName) + " cannot be written: " + whyNot +
        "; the next import takes the new entries into it from the store");
  }
}

// The import into a store that is missing or of the first form: it is written whole,
// in the new form, from everything held.
ImportResult importRewriting(const LeagueFiles& files, const LeagueBoard& board,
                             const std::vector<std::filesystem::path>& packets,
                             const LogSink& log) {
  ImportResult result;
  LockedKnown locked = lockAndRead(files, board, log, platform::files::FileLock::Exclusive);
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
    rebuildKeyIndex(files, log);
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
    const std::optional<HeldKey> first = keys.firstOfBoard(checkpoint.board);
    if (allHold && first && first->sequence <= checkpoint.upTo) {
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
  rebuildKeyIndex(files, log);
}

// The index of the store's keys, checked against the store; its rebuilding is told.
OpenedIndex openKeyIndex(const LeagueFiles& files, const LogSink& log) {
  OpenedIndex opened = KeyIndex::open(files.store(), keyIndexOf(files));
  if (opened.index && opened.use == IndexUse::Rebuilt) {
    log("League: " + std::string(kIndexFileName) + " is built from the store (" +
        opened.rebuiltBecause + ")");
  }
  return opened;
}

}  // namespace

ImportResult importPackets(const LeagueFiles& files, const LeagueBoard& board,
                           const std::vector<std::filesystem::path>& packets, const LogSink& log) {
  ImportResult result;
  std::string whyNot;
  std::optional<platform::files::RecordFile> lock = platform::files::RecordFile::open(
      files.lockFile(), kLockRecordLength, platform::files::FileLock::Exclusive, &whyNot);
  if (!lock) {
    result.error = std::string(kLockFileName) + ": " + whyNot;
    return result;
  }
  std::optional<StoreForm> form = formOf(files.store(), &whyNot);
  if (!form) {
    result.error = whyNot;
    return result;
  }
  if (*form != StoreForm::Batches) {
    lock.reset();
    return importRewriting(files, board, packets, log);
  }
  // The keys of what the store holds are all an import needs of it, and of them only
  // those its packets bring: the index finds them.
  OpenedIndex index = openKeyIndex(files, log);
  StoreContent store;
  store.torn = index.tail.torn;
  // Without an index (one that cannot be written), the store's keys are read whole, as
  // the index would give them.
  std::optional<SortedKeys> allKeys;
  if (!index.index) {
    StoreRead read = readStore(files.store(), true);
    if (!read.content) {
      result.error = read.error;
      return result;
    }
    log("League: " + index.error + "; this import reads the keys of the whole store");
    store.torn = read.content->torn;
    allKeys.emplace(std::move(read.content->keys));
  }
  const StoredKeys& stored = index.index ? static_cast<const StoredKeys&>(*index.index) : *allKeys;
  std::optional<JournalContent> journal = readJournal(files, &whyNot);
  if (!journal) {
    result.error = whyNot;
    return result;
  }
  reportJournalDamage(*journal, log);
  markNextKeyGames(journal->entries, board);
  HeldKeys keys(stored);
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
    std::optional<std::string> why = admitCheckpointByDigest(
        checkpoints, checkpoint, board.config,
        digestOfHeldKeys(keys, checkpoint.board, checkpoint.upTo), checkpointsChanged);
    if (!why) covered = coveredBy(checkpointsCountingUnder(checkpoints, board.config));
    return why;
  };
  for (const std::filesystem::path& packet : packets) {
    result.packets.push_back(importOne(packet, merge, admit, board, peers, peersChanged, log));
  }
  if (index.index && index.index->failed()) {
    // Damaged past what its footer shows: the next import builds it again.
    std::error_code ignored;
    std::filesystem::remove(keyIndexOf(files), ignored);
    result = ImportResult{};
    result.error = std::string(kIndexFileName) +
                   " is damaged and is removed, to be built again by the next import; nothing "
                   "is imported";
    return result;
  }
  keepCheckpoints(files, checkpoints, checkpointsChanged, log);
  if (!anyPacket(result)) return result;
  if (!added.empty()) {
    if (!appendToStore(files.store(), store, added, &whyNot)) {
      result.error = std::string(kStoreFileName) + " cannot be written: " + whyNot;
      return result;
    }
    result.storeWritten = true;
    if (index.index) indexAppended(files, *index.index, keys, log);
  }
  keepPeers(files, peers, peersChanged, log);
  dropWhatEveryPeerHolds(files, checkpointsCountingUnder(checkpoints, board.config), peers, keys,
                         log);
  return result;
}

}  // namespace gax::league
