#include "frontend/league_recording.h"

#include <optional>
#include <vector>

#include "door/text_display.h"
#include "frontend/score_file.h"
#include "league/journal.h"
#include "league/league_entry.h"
#include "league/league_files.h"
#include "platform/record_file.h"

namespace gax::frontend {

namespace {

league::OpponentKind leagueOpponent(game::OpponentKind opponent) {
  switch (opponent) {
    case game::OpponentKind::Sysop:
      return league::OpponentKind::Sysop;
    case game::OpponentKind::Caller:
      return league::OpponentKind::Caller;
    case game::OpponentKind::Computer:
      break;
  }
  return league::OpponentKind::Computer;
}

// The name as the scoreboard keeps it; a control byte (none should reach here) as '?'.
std::string leagueName(std::string_view userName) {
  std::string name = storedName(userName);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 127) c = '?';
  }
  return name;
}

league::EntryLine signedEntry(door::DoorContext& door, const game::GameResult& game,
                              const league::LeagueBoard& board, std::uint64_t sequence) {
  league::LeagueEntry entry;
  entry.league = board.config.league;
  entry.board = board.config.boardTag;
  entry.sequence = sequence;
  entry.time = door.devices.clock.secondsSinceEpoch();
  entry.callerName = leagueName(door.session.userName);
  entry.callerCount = game.callerCount;
  entry.opponentCount = game.opponentCount;
  entry.outcome = league::outcomeOf(game.callerCount, game.opponentCount);
  entry.opponent = leagueOpponent(game.opponent);
  league::signEntry(entry, board.key);
  std::string line = league::formatEntryLine(entry);
  return league::EntryLine{std::move(entry), std::move(line)};
}

CallerKey keyOfPlayed(const league::PlayedGame& played) {
  if (played.knownByName) return CallerKey{0, played.entry.entry.callerName};
  return CallerKey{played.userNumber, std::nullopt};
}

// Writes "done" after a score record, keeping the tail's view of the journal current.
void markRecorded(door::DoorContext& door, const league::LeagueFiles& files,
                  league::JournalTail& tail, std::uint64_t sequence) {
  std::string whyNot;
  if (!league::appendJournalLines(files, tail, {league::formatDoneLine(sequence)}, &whyNot)) {
    door::logLine(door, "League: " + std::string(league::kJournalFileName) + ": game " +
                            std::to_string(sequence) + " recorded but not marked so: " + whyNot);
  }
  tail.empty = false;
  tail.tornLine.clear();
  tail.pending.reset();
}

// The score record of a game journaled before a crash, before anything else.
void recordPendingGame(door::DoorContext& door, platform::RecordFile& file,
                       const league::LeagueFiles& files, league::JournalTail& tail) {
  const league::PlayedGame played = *tail.pending;
  const league::LeagueEntry& entry = played.entry.entry;
  std::string whyNot;
  std::optional<std::int16_t> stored =
      storeInLockedFile(file, keyOfPlayed(played), entry.callerName,
                        static_cast<std::int16_t>(entry.callerCount), &whyNot);
  if (stored) file.syncToDisk();
  door::logLine(door, "League: game " + std::to_string(entry.sequence) + " of " + entry.callerName +
                          " was journaled but not recorded before a crash; " +
                          (stored ? "recorded now" : "still not recorded: " + whyNot));
  markRecorded(door, files, tail, entry.sequence);
}

}  // namespace

bool recordInLeague(door::DoorContext& door, const std::filesystem::path& scoreFile,
                    const game::GameResult& game, const league::LeagueBoard& board,
                    std::string* whyNot) {
  std::optional<platform::RecordFile> file = platform::RecordFile::open(
      scoreFile, kScoreRecordLength, platform::FileLock::Exclusive, whyNot, door.scoreLockWait);
  if (!file) return false;
  const league::LeagueFiles files{door.homeDirectory, scoreFile};
  door::DoorSession& session = door.session;
  const CallerKey key = callerKeyOf(session);

  std::string journalProblem;
  std::optional<league::JournalTail> tail = league::readJournalTailOf(files, &journalProblem);
  std::optional<std::uint64_t> sequence;
  if (tail) {
    if (!tail->tornLine.empty()) {
      door::logLine(door, "League: " + std::string(league::kJournalFileName) +
                              " ended in a line cut off by a crash; it is ignored");
    }
    if (tail->pending) recordPendingGame(door, *file, files, *tail);
    const std::uint64_t next = tail->lastSequence + 1;
    league::PlayedGame played{key.storedName ? std::int16_t{0} : session.userNumber,
                              key.storedName.has_value(), signedEntry(door, game, board, next)};
    if (league::appendJournalLines(files, *tail, {league::formatPlayedLine(played)},
                                   &journalProblem)) {
      sequence = next;
      tail->empty = false;
      tail->tornLine.clear();
    }
  }
  if (!sequence) {
    door::logLine(door, "League: game of " + session.userName + " not journaled: " +
                            std::string(league::kJournalFileName) + ": " + journalProblem);
  }

  std::optional<std::int16_t> number =
      storeInLockedFile(*file, key, session.userName, game.callerCount, whyNot);
  if (number && key.storedName) session.userNumber = *number;
  if (sequence) {
    if (number) file->syncToDisk();
    markRecorded(door, files, *tail, *sequence);
  }
  return number.has_value();
}

}  // namespace gax::frontend
