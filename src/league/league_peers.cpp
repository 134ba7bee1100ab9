/*
 * Turns the peers' signed summaries into text and back by way of the version 2 packet code, so the
 * line format is kept in one place. Writing cuts the summary lines out of a packet without
 * entries; reading wraps each group in a packet again and parses that. One bad group refuses the
 * whole text.
 */
#include "league/league_peers.h"

#include <algorithm>

#include "league/league_packet.h"
#include "league/league_text.h"

namespace gax::league {

namespace {

constexpr char kLineEnd = '\n';

}  // namespace

std::string formatSignedSummary(const SignedSummary& summary) {
  // A packet of the summary alone, without its first line and its end line.
  const std::string packet = formatSummaryPacket(summary, {});
  const std::size_t start = packet.find(kLineEnd) + 1;
  // The search starts before the packet's last line end, so it finds the one ahead of "end N"; the
  // + 1 keeps that line end.
  const std::size_t end = packet.rfind(kLineEnd, packet.size() - 2) + 1;
  return packet.substr(start, end - start);
}

std::string formatPeerSummaries(const PeerSummaries& peers) {
  std::string text(kPeersHeader);
  text += kLineEnd;
  for (const auto& [tag, summary] : peers) text += formatSignedSummary(summary);
  return text;
}

std::optional<PeerSummaries> parsePeerSummaries(std::string_view text) {
  const std::string header = std::string(kPeersHeader) + kLineEnd;
  // A header ended by CR LF is refused; the header alone gives an empty map.
  if (!text.starts_with(header)) return std::nullopt;
  text.remove_prefix(header.size());
  PeerSummaries peers;
  // Each group is read as the packet it came in.
  constexpr std::string_view kSignatureWord = "summary-signature ";
  while (!text.empty()) {
    std::size_t signatureAt = text.find(kSignatureWord);
    if (signatureAt == std::string_view::npos) return std::nullopt;
    const std::size_t end = text.find(kLineEnd, signatureAt);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view group = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    std::string packet = std::string(kSummaryPacketHeader) + kLineEnd + std::string(group);
    // A "from", two "have"s and the signature make "end 4".
    const std::size_t lines =
        static_cast<std::size_t>(std::count(group.begin(), group.end(), kLineEnd));
    packet += "end " + std::to_string(lines) + kLineEnd;
    ParsedPacket parsed = parsePacket(packet);
    if (!parsed.summary || !parsed.entries || !parsed.entries->empty()) return std::nullopt;
    const std::string from = parsed.summary->from;
    // A later group from the same sender replaces the earlier one.
    peers[from] = std::move(*parsed.summary);
  }
  return peers;
}

}  // namespace gax::league
