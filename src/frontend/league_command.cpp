/*
 * Runs one league command and turns its outcome into text and an exit status. The entry point at
 * the end rejects a badly formed command first, then handles the two key commands, which need no
 * loaded board, and only then loads the board that the remaining commands depend on. Each helper
 * calls the league library, sends results to standard output and failures or advice to standard
 * error, and returns the status. Lines meant for later reading go through a log sink to the door's
 * log.
 */
#include "frontend/league_command.h"

#include <cstdlib>

#include "door/text_display.h"
#include "league/journal.h"
#include "league/league_board.h"
#include "league/league_files.h"
#include "league/league_table.h"
#include "league/league_text.h"
#include "platform/files/text_files.h"
#include "scores/score_store.h"

namespace gax::frontend {

namespace {

// Has to differ from kSomeEntriesRejected, because the import tells the two apart to decide which
// one stands.
constexpr int kFailure = EXIT_FAILURE;

std::string shown(const std::filesystem::path& path) {
  return league::quoted(path.string(), league::kLongestLine);
}

// The score file is looked for in the door directory even when the league's files are kept
// elsewhere.
league::LeagueFiles filesOf(const std::filesystem::path& leagueDirectory,
                            const std::filesystem::path& doorDirectory) {
  return league::LeagueFiles{
      leagueDirectory, platform::files::resolveFileName(doorDirectory, scores::kScoreFileName)};
}

// The highest sequence this board's journal has used: a next key signs after it.
std::uint64_t lastJournaled(const league::LeagueFiles& files) {
  // The reason for a missing tail is not asked for; the sequence is then 0.
  std::optional<league::JournalTail> tail = league::readJournalTailOf(files, nullptr);
  return tail ? tail->lastSequence : 0;
}

// Standard output gets the public key line alone, so it can be redirected to a file, while the
// advice goes to standard error.
int makeKey(const std::filesystem::path& leagueDirectory, std::uint64_t lastSequence, bool next,
            const CommandOutput& output) {
  league::NewKey key = league::makeBoardKey(leagueDirectory, lastSequence, next);
  if (!key.made) {
    output.error("gax: no league key made: " + key.error + "\n");
    return kFailure;
  }
  output.out(key.publicKeyLine + "\n");
  // Which advice is given follows what makeBoardKey reports, not the option that was asked for.
  if (key.next) {
    output.error("gax: next key added to " + key.keyFile.string() +
                 " (the keys it had are kept); this board signs its games with it from now on: "
                 "give the line above to the league's coordinator, who adds it to the roster "
                 "beside the board's other lines\n");
    return EXIT_SUCCESS;
  }
  output.error("gax: secret key written to " + key.keyFile.string() +
               " (mode 0600; keep it, and never send it anywhere); give the line above, with "
               "this board's tag, to the league's coordinator\n");
  return EXIT_SUCCESS;
}

// The lines are printed bare, without the "gax:" prefix, as they are meant for the roster.
int showKeys(const std::filesystem::path& leagueDirectory, const CommandOutput& output) {
  league::KeyLines keys = league::boardKeyLines(leagueDirectory);
  if (!keys.error.empty()) {
    output.error("gax: no league key: " + keys.error + "\n");
    return kFailure;
  }
  for (const std::string& line : keys.lines) output.out(line + "\n");
  return EXIT_SUCCESS;
}

// Without a peer the packets are for the whole league; with one, the tag is checked against the
// roster before anything is written.
int exportKnown(const LeagueCommand& command, const league::LeagueBoard& board,
                const league::LeagueFiles& files, const league::LogSink& log,
                platform::Clock& clock, const CommandOutput& output) {
  // The board's own tag is on no list of valid peers, so it is refused like an unknown one.
  if (!command.forPeer.empty() && (command.forPeer == board.config.boardTag ||
                                   board.config.roster.count(command.forPeer) == 0)) {
    output.error("gax: no packet written: --for=" + command.forPeer +
                 " must name another board of the roster\n");
    return kFailure;
  }
  league::ExportResult result = league::exportPackets(
      files, board, {command.exportFile, command.forPeer, clock.secondsSinceEpoch()}, log);
  // Each packet written is named, so that a job can hand every one to its carrier.
  for (const std::filesystem::path& packet : result.packets) output.out(packet.string() + "\n");
  // Checked after the names are printed, because some packets may have been written before the
  // failure.
  if (!result.error.empty()) {
    output.error("gax: not every packet written: " + result.error + "\n");
    return kFailure;
  }
  // Reads, for example, "12 entries in 1 packet" or "12 entries in 3 packets".
  std::string about = std::to_string(result.entries) + " entries in " +
                      std::to_string(result.packets.size()) + " packet" +
                      (result.packets.size() == 1 ? "" : "s");
  if (!command.forPeer.empty()) {
    about += result.peerSummaryKnown ? ", what " + command.forPeer + " lacks"
                                     : ", everything (no summary from " + command.forPeer + " yet)";
  }
  output.error("gax: " + about + "\n");
  return EXIT_SUCCESS;
}

// Reports on each file in turn and keeps the gravest status: a file that is no packet gives 1,
// which outranks the 2 for rejected entries in whichever order the files come.
int importInto(const LeagueCommand& command, const league::LeagueBoard& board,
               const league::LeagueFiles& files, const league::LogSink& log,
               const CommandOutput& output) {
  league::ImportResult result = league::importPackets(files, board, command.importFiles, log);
  // With no verdicts there is nothing to report file by file; an error that comes with verdicts is
  // reported after them.
  if (!result.error.empty() && result.packets.empty()) {
    output.error("gax: nothing imported: " + result.error + "\n");
    return kFailure;
  }
  int status = EXIT_SUCCESS;
  for (const league::PacketVerdict& verdict : result.packets) {
    if (!verdict.isPacket) {
      output.error("gax: " + shown(verdict.file) + " refused, not a packet: " + verdict.error +
                   "\n");
      status = kFailure;
      continue;
    }
    const league::MergeReport& report = verdict.report;
    // A refused summary is only mentioned: the packet's entries are still reported and the exit
    // status does not change.
    if (!verdict.summaryRefused.empty()) {
      output.error("gax: " + shown(verdict.file) + ": summary refused: " + verdict.summaryRefused +
                   "\n");
    }
    output.out("gax: " + shown(verdict.file) + ": " + std::to_string(report.added) + " new, " +
               std::to_string(report.alreadyKnown) + " known, " +
               std::to_string(report.rejected.size()) + " rejected, " +
               std::to_string(report.newConflicts.size()) + " signed twice\n");
    for (const std::string& why : verdict.checkpointsRefused) {
      output.error("gax: " + shown(verdict.file) + ": checkpoint refused: " + why + "\n");
    }
    // Raises the status only from success, so that a failure from an earlier file is not softened
    // to 2.
    if ((!report.rejected.empty() || !report.newConflicts.empty() ||
         !verdict.checkpointsRefused.empty()) &&
        status == EXIT_SUCCESS) {
      status = kSomeEntriesRejected;
    }
  }
  // An error for the import as a whole overrides what the single files gave, even if all of them
  // were read well.
  if (!result.error.empty()) {
    output.error("gax: nothing imported: " + result.error + "\n");
    return kFailure;
  }
  if (status == kSomeEntriesRejected) output.error("gax: entries rejected; see bbs.log\n");
  return status;
}

// The checkpoint is only made here; it reaches other boards with a later export.
int signCheckpoint(const league::LeagueBoard& board, const league::LeagueFiles& files,
                   const league::LogSink& log, const CommandOutput& output) {
  std::string whyNot;
  std::optional<std::uint64_t> upTo = league::makeOwnCheckpoint(files, board, log, &whyNot);
  if (!upTo) {
    output.error("gax: no checkpoint: " + whyNot + "\n");
    return kFailure;
  }
  output.out("gax: checkpoint of " + board.config.boardTag + " games 1 to " +
             std::to_string(*upTo) + " signed; the next exports carry it\n");
  return EXIT_SUCCESS;
}

// Needs the files but not the board itself, though the caller has loaded the board by then.
int showTable(const league::LeagueFiles& files, const league::LogSink& log,
              const CommandOutput& output) {
  league::LoadedStanding loaded = league::loadLeagueStanding(files, log);
  if (!loaded.standing) {
    output.error("gax: no league table: " + loaded.error + "\n");
    return kFailure;
  }
  output.out(league::formatLeagueTable(loaded.standing->league, loaded.standing->rows));
  return EXIT_SUCCESS;
}

}  // namespace

int runLeagueCommand(const LeagueCommand& command, const std::filesystem::path& doorDirectory,
                     platform::Clock& clock, const CommandOutput& output,
                     const std::filesystem::path& leagueDirectory) {
  if (!command.error.empty()) {
    output.error("gax: " + command.error + " (gax --help lists the options)\n");
    return kFailure;
  }
  // From here on the two directories have separate uses: this one for the league's files, the door
  // directory for the score file and the log.
  const std::filesystem::path leagueFiles =
      leagueDirectory.empty() ? doorDirectory : leagueDirectory;
  // Key commands come before the board is loaded, so a board can make its first key while the
  // league's configuration is still missing.
  if (command.kind == LeagueCommand::Kind::Keygen) {
    return makeKey(leagueFiles, lastJournaled(filesOf(leagueFiles, doorDirectory)), command.nextKey,
                   output);
  }
  if (command.kind == LeagueCommand::Kind::Key) return showKeys(leagueFiles, output);
  league::LoadedBoard loaded = league::loadLeagueBoard(leagueFiles);
  if (!loaded.board) {
    output.error(
        "gax: no league: " +
        (loaded.present ? loaded.error : std::string(league::kConfigFileName) + " is missing") +
        "\n");
    return kFailure;
  }
  const league::LeagueFiles files = filesOf(leagueFiles, doorDirectory);
  // Holds references to this call's arguments, so the sink must not be kept beyond the call.
  const league::LogSink log = [&](const std::string& line) {
    door::logLineAt(doorDirectory, clock, line);
  };
  // Table leaves the switch for the return below; the two key kinds have returned already and are
  // listed only to name every kind.
  switch (command.kind) {
    case LeagueCommand::Kind::Export:
      return exportKnown(command, *loaded.board, files, log, clock, output);
    case LeagueCommand::Kind::Import:
      return importInto(command, *loaded.board, files, log, output);
    case LeagueCommand::Kind::Checkpoint:
      return signCheckpoint(*loaded.board, files, log, output);
    case LeagueCommand::Kind::Table:
    case LeagueCommand::Kind::Keygen:
    case LeagueCommand::Kind::Key:
      break;
  }
  return showTable(files, log, output);
}

}  // namespace gax::frontend
