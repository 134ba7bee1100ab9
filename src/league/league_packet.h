#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_checkpoint.h"
#include "league/league_entry.h"
#include "league/league_summary.h"

// A packet: the entries one board sends another, as text lines. Version 1, written
// for boards that have not moved on and read from all:
//
//   GAX-LEAGUE 1            the format and its version
//   entry ...               any number of entries
//   end N                   the number of entries, so that a cut-off packet shows
//
// Version 2 carries the sender's signed summary before its entries:
//
//   GAX-LEAGUE 2
//   from TAG TIME           the sender, and when it wrote the packet (seconds, UTC)
//   have BOARD UPTO ...     the sender's summary, one line per origin board
//   summary-signature HEX   the sender's signature of the lines from "from" on
//   checkpoint ... / row ...  any number of checkpoints, each with its rows
//   entry ...               any number of entries
//   end N                   the number of lines between the first and this one
//
// A version 2 reader skips a line of a kind it does not know after the signature (and
// counts it in N), so that later kinds of line need no new version. Lines end in LF; a
// CR before it is read as part of the line end. No packet written is larger than
// kLargestPacketWritten; one of up to kLargestPacket is read (older boards wrote them).
namespace gax::league {

inline constexpr std::string_view kPacketHeader = "GAX-LEAGUE 1";
inline constexpr std::string_view kSummaryPacketHeader = "GAX-LEAGUE 2";
// A file larger than this is no packet of ours, and is refused before it is read.
inline constexpr std::size_t kLargestPacket = 64 * 1024 * 1024;
// The largest packet this board writes: an export larger than this is split.
inline constexpr std::size_t kLargestPacketWritten = 1024 * 1024;

struct ParsedPacket {
  std::optional<std::vector<EntryLine>> entries;
  std::string error;                     // when the text is not a packet
  std::size_t line = 0;                  // the line the error is on, 0 for the packet as a whole
  std::optional<SignedSummary> summary;  // version 2 only; its signature is unchecked
  std::vector<Checkpoint> checkpoints;   // version 2 only; their signatures are unchecked
  std::size_t skippedLines = 0;          // lines of a kind this program does not know
};

// The whole packet or nothing: a packet with any line out of place, cut short or with
// anything after its end is not a packet.
ParsedPacket parsePacket(std::string_view text);

// A version 1 packet of the entries.
std::string formatPacket(const std::vector<EntryLine>& entries);
// A version 2 packet: the signed summary, then the entries.
std::string formatSummaryPacket(const SignedSummary& summary, const std::vector<EntryLine>& entries,
                                const std::vector<Checkpoint>& checkpoints = {});
// The bytes a version 2 packet takes besides its entries' lines and their line ends.
std::size_t summaryPacketOverhead(const SignedSummary& summary);

}  // namespace gax::league
