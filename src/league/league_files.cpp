#include "league/league_files.h"

#include "league/league_reading.h"
#include "league/league_table_count.h"
#include "platform/files/bounded_read.h"
#include "platform/files/durable_write.h"
#include "platform/files/text_files.h"

namespace gax::league {

namespace {

constexpr char kLineEnd = '\n';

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
  LockedKnown locked = lockAndRead(files, board, log, platform::files::FileLock::Shared, wait);
  if (!locked.store) return KnownEntries{std::nullopt, locked.error, locked.storeBusy};
  return KnownEntries{entriesCountingUnder(std::move(locked.held), board.config.roster), {}};
}

LoadedStanding loadLeagueStanding(const LeagueFiles& files, const LogSink& log, StoreWait wait) {
  LoadedStanding loaded;
  LoadedBoard board = loadLeagueBoard(files.doorDirectory);
  loaded.present = board.present;
  if (!board.board) {
    loaded.error = board.error;
    return loaded;
  }
  CountedTable counted = countLeagueTable(files, *board.board, log, wait);
  if (!counted.rows) {
    loaded.error = counted.error;
    loaded.storeBusy = counted.storeBusy;
    return loaded;
  }
  loaded.standing = LeagueStanding{board.board->config.league, std::move(*counted.rows)};
  return loaded;
}

}  // namespace gax::league
