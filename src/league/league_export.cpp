#include "league/league_files.h"

#include <algorithm>

#include "league/held_keys.h"
#include "league/league_reading.h"
#include "league/league_text.h"
#include "platform/files/atomic_file.h"

// Exports for peers and for everyone, and the board's own checkpoint.
namespace gax::league {

namespace {

// "end " and the digits of the largest count of lines.
constexpr std::size_t kLongestEndLine = 32;

}  // namespace

std::optional<std::uint64_t> makeOwnCheckpoint(const LeagueFiles& files, const LeagueBoard& board,
                                               const LogSink& log, std::string* whyNot) {
  LockedKnown locked = lockAndRead(files, board, log, platform::files::FileLock::Exclusive);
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
      !platform::files::replaceFileAtomically(files.checkpoints(), formatCheckpointsFile(held), whyNot)) {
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
  LockedKnown locked = lockAndRead(files, board, log, platform::files::FileLock::Shared);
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
    if (!platform::files::replaceFileAtomically(path, texts[index - 1], &whyNot)) {
      result.error = quoted(path.string(), kLongestLine) + ": " + whyNot;
      return result;
    }
    result.packets.push_back(path);
  }
  return result;
}

}  // namespace gax::league
