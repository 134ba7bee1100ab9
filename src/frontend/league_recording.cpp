#include "frontend/league_recording.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "door/drop_text.h"
#include "door/text_display.h"
#include "frontend/league_place.h"
#include "league/journal.h"
#include "league/league_config.h"
#include "league/league_entry.h"
#include "league/league_files.h"
#include "platform/text/printable_text.h"
#include "scores/score_record.h"
#include "scores/score_store.h"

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
  return platform::text::printableText(scores::storedName(userName));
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
  entry.outcome = league::outcomeOf(game.callerCount, game.opponentCount, game.callerWinsTies);
  entry.opponent = leagueOpponent(game.opponent);
  league::signEntry(entry, board.key);
  std::string line = league::formatEntryLine(entry);
  return league::EntryLine{std::move(entry), std::move(line), {}};
}

scores::CallerKey keyOfPlayed(const league::PlayedGame& played) {
  if (played.knownByName) return scores::CallerKey{0, played.entry.entry.callerName};
  return scores::CallerKey{played.userNumber, std::nullopt};
}

// The score record of a game an older journal holds without its "done" line, found by
// the caller's key, before anything else.
void recordPendingGame(door::DoorContext& door, scores::LockedScoreFile& file,
                       const league::PlayedGame& played) {
  const league::LeagueEntry& entry = played.entry.entry;
  std::string whyNot;
  std::optional<std::int16_t> stored = file.store(
      keyOfPlayed(played), entry.callerName, static_cast<std::int16_t>(entry.callerCount), &whyNot);
  door::logLine(door, "League: game " + std::to_string(entry.sequence) + " of " + entry.callerName +
                          " was journaled but not recorded before a crash; " +
                          (stored ? "recorded now" : "still not recorded: " + whyNot));
}

// Whether a game of the journal added its record: a record's first game.
bool addedItsRecord(const league::JournaledGame& game) {
  return scores::decodeScoreRecord(game.record).gamesPlayed == 1;
}

// Whether the record in `file` is as it was before `games[at]`: the caller's record
// with one game fewer, or for a new caller no record yet (or one cut off by the crash),
// the file ending where it ended then. A later game that added a record at or before
// that one was played on a file without it: the record was not lost then but never
// written, or written and removed since.
bool isStateBefore(const scores::LockedScoreFile& file,
                   const std::vector<league::JournaledGame>& games, std::size_t at) {
  const league::JournaledGame& game = games[at];
  const scores::ScoreRecord after = scores::decodeScoreRecord(game.record);
  const auto number = static_cast<std::uintmax_t>(game.recordNumber);
  const std::uintmax_t length = file.lengthInBytes();
  if (length < (number - 1) * scores::kScoreRecordLength) return false;
  if (length < number * scores::kScoreRecordLength) {
    return addedItsRecord(game) &&
           std::none_of(games.begin() + static_cast<std::ptrdiff_t>(at) + 1, games.end(),
                        [&game](const league::JournaledGame& later) {
                          return later.recordNumber <= game.recordNumber && addedItsRecord(later);
                        });
  }
  std::optional<scores::ScoreRecord> before = file.record(game.recordNumber);
  return before && scores::withGame(
                       *before, static_cast<std::int16_t>(game.entry.entry.callerCount)) == after;
}

// Whether the record holds the game already. (A record as a later game of the journal
// left it holds this game too, but is never as it was before this one: the games it has
// played only grow.)
bool holdsGame(const scores::LockedScoreFile& file, const league::JournaledGame& game) {
  std::optional<scores::ScoreRecord> current = file.record(game.recordNumber);
  return current && scores::encodeScoreRecord(*current) == game.record;
}

// The score records of the journal's games since the score file's last flush, as the
// journal says they are: a record a crash lost is written again; one changed since in
// another way (the sysop started a new score file) is left as it is, and said so.
void redoJournaledGames(door::DoorContext& door, scores::LockedScoreFile& file,
                        const std::vector<league::JournaledGame>& games) {
  for (std::size_t at = 0; at < games.size(); ++at) {
    const league::JournaledGame& game = games[at];
    const league::LeagueEntry& entry = game.entry.entry;
    if (game.record.size() != scores::kScoreRecordLength || holdsGame(file, game)) continue;
    const std::string about =
        "League: game " + std::to_string(entry.sequence) + " of " + entry.callerName;
    if (!isStateBefore(file, games, at)) {
      // Said of the last game only: the recording after each earlier one said it then.
      if (at + 1 == games.size()) {
        door::logLine(door, about + ": its score record " + std::to_string(game.recordNumber) +
                                " has changed since it was journaled; left as it is");
      }
      continue;
    }
    std::string whyNot;
    const bool written = file.write(game.recordNumber, game.record, &whyNot);
    door::logLine(door, about + " was journaled but not recorded before a crash; " +
                            (written ? "recorded now" : "still not recorded: " + whyNot));
  }
}

}  // namespace

bool recordInLeague(door::DoorContext& door, const std::filesystem::path& scoreFile,
                    const game::GameResult& game, const league::LeagueBoard& board,
                    std::string* whyNot) {
  std::optional<scores::LockedScoreFile> file =
      scores::LockedScoreFile::open(scoreFile, whyNot, door.scoreLockWait);
  if (!file) return false;
  const league::LeagueFiles files{leagueDirectoryOf(door), scoreFile};
  door::DoorSession& session = door.session;
  const scores::CallerKey key = scores::callerKeyFor(session.knownByName, session.userName,
                                                     session.userNumber, session.numberDidNotFit);

  std::string journalProblem;
  std::optional<league::JournalTail> tail = league::readJournalTailOf(files, &journalProblem);
  std::vector<std::string> journalLines;
  if (tail) {
    if (!tail->tornLine.empty()) {
      door::logLine(door, "League: " + std::string(league::kJournalFileName) +
                              " ended in a line cut off by a crash; it is ignored");
    }
    if (tail->pending) {
      recordPendingGame(door, *file, *tail->pending);
      journalLines.push_back(league::formatDoneLine(tail->pending->entry.entry.sequence));
    }
    redoJournaledGames(door, *file, tail->games);
  }

  std::optional<scores::PlannedRecord> planned =
      file->plan(key, session.userName, game.callerCount, whyNot);
  if (!planned) {
    // An older journal's game recorded just now is marked so all the same, so that it
    // is not recorded twice.
    if (!journalLines.empty()) league::appendJournalLines(files, *tail, journalLines, nullptr);
    return false;
  }
  bool journaled = false;
  if (tail) {
    const std::uint64_t sequence = tail->lastSequence + 1;
    // The key file as it is now, under the lock: a next key made since the board was
    // loaded signs this game, so that no game after its first sequence has the old one.
    league::LoadedBoard fresh = league::loadLeagueBoard(files.doorDirectory);
    const league::LeagueBoard& signer = fresh.board ? *fresh.board : board;
    if (!signer.keyOnRoster) {
      door::logLine(door, "League: game " + std::to_string(sequence) +
                              " is signed with this board's next key, which the roster does not "
                              "name yet; it counts once the coordinator's new roster is in " +
                              std::string(league::kConfigFileName));
    }
    // Before this game is journaled, the records of the games that the journal's end no
    // longer shows go to the disk.
    if (sequence % league::kGamesBetweenScoreFlushes == 0) file->syncToDisk();
    journalLines.push_back(
        league::formatGameLine({planned->number, scores::encodeScoreRecord(planned->record),
                                signedEntry(door, game, signer, sequence)}));
    journaled = league::appendJournalLines(files, *tail, journalLines, &journalProblem);
  }
  if (!journaled) {
    door::logLine(door, "League: game of " + session.userName + " not journaled: " +
                            std::string(league::kJournalFileName) + ": " + journalProblem);
  }
  if (!file->write(planned->number, scores::encodeScoreRecord(planned->record), whyNot)) {
    return false;
  }
  if (key.storedName) session.userNumber = planned->number;
  return true;
}

}  // namespace gax::frontend
