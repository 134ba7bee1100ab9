#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_entry.h"

// A packet: the entries one board sends another, as text lines ending in LF:
//
//   GAX-LEAGUE 1            the format and its version
//   entry ...               any number of entries
//   end N                   the number of entries, so that a cut-off packet shows
//
// The league store of a board is kept in the same form.
namespace gax::league {

inline constexpr std::string_view kPacketHeader = "GAX-LEAGUE 1";
// Room for some 300,000 entries; a file larger than this is no packet of ours, and is
// refused before it is read.
inline constexpr std::size_t kLargestPacket = 64 * 1024 * 1024;

// An entry with the line it was read from (or written as).
struct EntryLine {
  LeagueEntry entry;
  std::string line;
};

struct ParsedPacket {
  std::optional<std::vector<EntryLine>> entries;
  std::string error;     // when the text is not a packet
  std::size_t line = 0;  // the line the error is on, 0 for the packet as a whole
};

// The whole packet or nothing: a packet with any line out of place, cut short or with
// anything after its end is not a packet.
ParsedPacket parsePacket(std::string_view text);

std::string formatPacket(const std::vector<EntryLine>& entries);

}  // namespace gax::league
