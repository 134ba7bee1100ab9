#include "frontend/league_command.h"

#include <cstdlib>

#include "door/text_display.h"
#include "league/league_board.h"
#include "league/league_files.h"
#include "league/league_table.h"
#include "league/league_text.h"
#include "platform/files/text_files.h"
#include "scores/score_store.h"

namespace gax::frontend {

namespace {

constexpr int kFailure = EXIT_FAILURE;

std::string shown(const std::filesystem::path& path) {
  return league::quoted(path.string(), league::kLongestLine);
}

league::LeagueFiles filesOf(const std::filesystem::path& leagueDirectory,
                            const std::filesystem::path& doorDirectory) {
  return league::LeagueFiles{
      leagueDirectory, platform::files::resolveFileName(doorDirectory, scores::kScoreFileName)};
}

int makeKey(const std::filesystem::path& doorDirectory, const CommandOutput& output) {
  league::NewKey key = league::makeBoardKey(doorDirectory);
  if (!key.made) {
    output.error("gax: no league key made: " + key.error + "\n");
    return kFailure;
  }
  output.out(key.publicKeyLine + "\n");
  output.error("gax: secret key written to " + key.keyFile.string() +
               " (mode 0600; keep it, and never send it anywhere); give the line above, with "
               "this board's tag, to the league's coordinator\n");
  return EXIT_SUCCESS;
}

int exportKnown(const LeagueCommand& command, const league::LeagueBoard& board,
                const league::LeagueFiles& files, const league::LogSink& log,
                const CommandOutput& output) {
  std::string whyNot;
  std::optional<std::size_t> count =
      league::exportPacket(files, board, command.exportFile, log, &whyNot);
  if (!count) {
    output.error("gax: no packet written to " + shown(command.exportFile) + ": " + whyNot + "\n");
    return kFailure;
  }
  output.out("gax: " + std::to_string(*count) + " entries written to " + shown(command.exportFile) +
             "\n");
  return EXIT_SUCCESS;
}

int importInto(const LeagueCommand& command, const league::LeagueBoard& board,
               const league::LeagueFiles& files, const league::LogSink& log,
               const CommandOutput& output) {
  league::ImportResult result = league::importPackets(files, board, command.importFiles, log);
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
    output.out("gax: " + shown(verdict.file) + ": " + std::to_string(report.added) + " new, " +
               std::to_string(report.alreadyKnown) + " known, " +
               std::to_string(report.rejected.size()) + " rejected, " +
               std::to_string(report.newConflicts.size()) + " signed twice\n");
    if ((!report.rejected.empty() || !report.newConflicts.empty()) && status == EXIT_SUCCESS) {
      status = kSomeEntriesRejected;
    }
  }
  if (!result.error.empty()) {
    output.error("gax: nothing imported: " + result.error + "\n");
    return kFailure;
  }
  if (status == kSomeEntriesRejected) output.error("gax: entries rejected; see bbs.log\n");
  return status;
}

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
  const std::filesystem::path leagueFiles =
      leagueDirectory.empty() ? doorDirectory : leagueDirectory;
  if (command.kind == LeagueCommand::Kind::Keygen) return makeKey(leagueFiles, output);
  league::LoadedBoard loaded = league::loadLeagueBoard(leagueFiles);
  if (!loaded.board) {
    output.error(
        "gax: no league: " +
        (loaded.present ? loaded.error : std::string(league::kConfigFileName) + " is missing") +
        "\n");
    return kFailure;
  }
  const league::LeagueFiles files = filesOf(leagueFiles, doorDirectory);
  const league::LogSink log = [&](const std::string& line) {
    door::logLineAt(doorDirectory, clock, line);
  };
  switch (command.kind) {
    case LeagueCommand::Kind::Export:
      return exportKnown(command, *loaded.board, files, log, output);
    case LeagueCommand::Kind::Import:
      return importInto(command, *loaded.board, files, log, output);
    case LeagueCommand::Kind::Table:
    case LeagueCommand::Kind::Keygen:
      break;
  }
  return showTable(files, log, output);
}

}  // namespace gax::frontend
