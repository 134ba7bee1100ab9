// The program's entry: builds the real devices on the terminal the program was started
// on and on the caller's line, then runs the door.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/door_context.h"
#include "door/text_display.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_command.h"
#include "frontend/command_line.h"
#include "frontend/command_run.h"
#include "frontend/league_command.h"
#include "frontend/league_place.h"
#include "frontend/program.h"
#include "frontend/score_command.h"
#include "frontend/settings.h"
#include "link/lobby.h"
#include "link/presence.h"
#include "platform/files/whole_write.h"
#include "platform/line/line_spec.h"
#include "platform/line/open_line_port.h"
#include "platform/line/open_serial_line.h"
#include "platform/line/posix_serial_line.h"
#include "platform/nodes/posix_link_socket.h"
#include "platform/nodes/posix_live_entries.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_memory_info.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/signals.h"
#include "platform/posix/std_random_source.h"
#include "platform/posix/terminal_mode.h"
#include "platform/terminal/posix_console.h"
#include "platform/terminal/posix_keyboard.h"
#include "platform/terminal/posix_local_screen.h"
#include "platform/uart/com_port_bus.h"
#include "platform/uart/registers.h"
#include "platform/wait/posix_event_waiter.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
// How long the end waits, at most, for the caller's line to pass on the last words.
constexpr std::chrono::milliseconds kLastWordsBound{1000};
constexpr int kComPorts = static_cast<int>(gax::platform::uart::kComBases.size());
// Where the nodes in the door find each other, in the door's directory.
constexpr const char* kLinkDirectory = "gaxlink";

// False when the stream did not take it all (a full disk, a closed pipe).
bool writeText(std::FILE* stream, const std::string& text) {
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
  return std::fflush(stream) == 0 && written == text.size();
}

// The sysop's settings, each mistake in them told on standard error and in bbs.log:
// none of them stops the door.
gax::frontend::Settings readSettings() {
  gax::frontend::SettingsRead read = gax::frontend::readSettings(gax::frontend::kSettingsFileName);
  if (read.problems.empty()) return read.settings;
  gax::platform::posix::PosixClock clock;
  for (const std::string& problem : read.problems) {
    writeText(stderr, "gax: " + problem + "\n");
    gax::door::logLineAt(".", clock, "Settings: " + problem);
  }
  return read.settings;
}

// Every command that runs instead of a session ends here.
int endCommand(const gax::frontend::CommandRun& run) {
  using Stream = gax::frontend::CommandRun::Stream;
  bool outputLost = false;
  std::string reason;
  for (const gax::frontend::CommandRun::Piece& piece : run.pieces) {
    if (piece.stream == Stream::Error) {
      writeText(stderr, piece.text);
    } else if (!outputLost && !writeText(stdout, piece.text)) {
      outputLost = true;
      reason = std::strerror(errno);
    }
  }
  if (!outputLost) return run.exitStatus;
  writeText(stderr, "gax: " + run.outputName +
                        " could not be written to standard output: " + reason + "\n");
  return EXIT_FAILURE;
}

// `gax --bulletin=FORMAT`: the score table, with nothing else started. It goes to
// standard output as it is made (a full score file's JSON form a block at a time), and
// output that cannot be written ends it as it ends every command.
int writeBulletin(const gax::frontend::CommandLine& commandLine,
                  const gax::frontend::Settings& settings) {
  int lostBy = 0;
  const gax::frontend::BulletinStreams streams{
      [&lostBy](std::string_view block) {
        if (gax::platform::files::writeAll(kStandardOutput, block)) return true;
        lostBy = errno;
        return false;
      },
      [](const std::string& message) { writeText(stderr, message + "\n"); }};
  const int status = gax::frontend::runBulletinCommand(commandLine, ".", settings, streams);
  if (lostBy == 0) return status;
  writeText(stderr, std::string("gax: the bulletin could not be written to standard output: ") +
                        std::strerror(lostBy) + "\n");
  return EXIT_FAILURE;
}

// The league's commands are the sysop's, run in the door directory: no session.
gax::frontend::CommandRun runLeague(const gax::frontend::LeagueCommand& command,
                                    const gax::frontend::Settings& settings) {
  gax::frontend::CommandRun run("the league command's output");
  gax::platform::posix::PosixClock clock;
  run.exitStatus = gax::frontend::runLeagueCommand(
      command, ".", clock,
      {[&run](const std::string& text) { run.out(text); },
       [&run](const std::string& text) { run.error(text); }},
      gax::frontend::leagueDirectoryIn(".", settings.leagueDirectory));
  return run;
}

// The score maintenance, run in the door directory too; a season keeps the bulletins in
// GAX_BULLETINS, when it is set.
gax::frontend::CommandRun runScores(const gax::frontend::ScoreCommand& command,
                                    const gax::frontend::Settings& settings) {
  gax::frontend::CommandRun run("the score command's output");
  gax::platform::posix::PosixClock clock;
  const char* bulletins =
      std::getenv(std::string(gax::frontend::kBulletinDirectoryVariable).c_str());
  // GAX_BULLETINS, where it is set, wins over the settings file.
  const std::string bulletinDirectory =
      bulletins != nullptr ? std::string(bulletins) : settings.bulletinDirectory;
  run.exitStatus = gax::frontend::runScoreCommand(
      command, ".", bulletinDirectory, clock,
      {[&run](const std::string& text) { run.out(text); },
       [&run](const std::string& text) { run.error(text); }},
      gax::frontend::leagueDirectoryIn(".", settings.leagueDirectory));
  return run;
}

// Text that is the whole of what a command shows.
gax::frontend::CommandRun textOnly(std::string shownAs, std::string text) {
  gax::frontend::CommandRun run(std::move(shownAs));
  run.out(std::move(text));
  return run;
}

// Every COM port's GAX_COM<n>, before anything here opens a descriptor of its own.
void checkInheritedLines(gax::platform::Process& process, bool stdioLine) {
  if (stdioLine) return;  // the ports' variables are not used then
  for (int comPort = 1; comPort <= kComPorts; ++comPort) {
    const std::string variable = gax::platform::line::lineEnvironmentName(comPort);
    if (auto problem = gax::platform::line::inheritedDescriptorProblem(
            comPort, std::getenv(variable.c_str()))) {
      process.fail(*problem);
    }
  }
}

// gax --who: who is in the door, from the entries of the nodes that are alive.
gax::frontend::CommandRun listWhoIsThere(bool json) {
  gax::frontend::CommandRun run("the list of who is in the door");
  std::string whyNot;
  auto entries = gax::platform::nodes::PosixLiveEntries::open(kLinkDirectory, &whyNot);
  if (entries == nullptr) {
    run.error("gax: " + whyNot + "\n");
    run.exitStatus = EXIT_FAILURE;
    return run;
  }
  gax::link::Presence presence(*entries);
  const auto everyone = presence.everyone();
  // Names in the terminal's own encoding, as the console device shows them.
  run.out(json ? gax::link::whoJson(everyone)
               : gax::link::whoText(everyone, gax::platform::terminal::localeUsesUtf8()));
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gax;
  platform::posix::PosixProcess process(argc, argv);
  // Read once, before any terminal is touched: --help and --version leave it alone.
  const frontend::CommandLine commandLine = frontend::parseCommandLine(process.arguments());
  if (commandLine.help) return endCommand(textOnly("the help text", frontend::usageText()));
  if (commandLine.version) return endCommand(textOnly("the version", frontend::versionText()));
  if (commandLine.who || commandLine.whoJson) {
    return endCommand(listWhoIsThere(commandLine.whoJson));
  }
  const frontend::Settings settings = readSettings();
  if (commandLine.leagueCommand) {
    return endCommand(runLeague(*commandLine.leagueCommand, settings));
  }
  if (commandLine.scoreCommand) return endCommand(runScores(*commandLine.scoreCommand, settings));
  for (const std::string& warning : frontend::unknownOptionWarnings(commandLine)) {
    writeText(stderr, warning + "\n");
  }
  if (commandLine.bulletinFormat) return writeBulletin(commandLine, settings);
  // The settings file may turn linked play on; -LINK turns it on whatever it says.
  frontend::CommandLine effective = commandLine;
  effective.link = commandLine.link || settings.linkedPlay;
  // Until the drop file says whether the call is remote, standard output may be the
  // caller's line, so the local screen must not write there yet.
  const bool stdioLine = commandLine.stdio;
  checkInheritedLines(process, stdioLine);
  platform::posix::fillClosedStandardDescriptors();
  platform::posix::installSignalHandlers();

  platform::posix::PosixClock clock;
  platform::terminal::PosixKeyboard keyboard(kStandardInput, clock, !stdioLine);
  platform::terminal::PosixConsole console(kStandardOutput);
  platform::terminal::PosixLocalScreen screen(
      kStandardOutput, stdioLine ? platform::terminal::ScreenMode::ErrorStream
                                 : platform::terminal::ScreenMode::Terminal);
  platform::terminal::PosixSpeaker speaker(screen);
  platform::posix::PosixMemoryInfo memory;
  platform::posix::StdRandomSource random;

  // No line is reached before the drop file has said how: until then a port opens as
  // one that cannot be opened.
  platform::uart::ComPortBus uarts(
      [](int comPort) {
        return platform::uart::OpenedBackEnd{
            nullptr, "COM" + std::to_string(comPort) + " used before the caller was known"};
      },
      process);
  platform::wait::PosixEventWaiter waiter(keyboard, uarts);
  waiter.addParty(console);
  screen.setPrecedingOutput(&console);
  // With -LINK: this node's place among the nodes in the door.
  platform::nodes::PosixLinkNetwork linkNetwork;
  std::unique_ptr<platform::nodes::PosixLiveEntries> liveEntries;
  std::unique_ptr<link::Lobby> lobby;
  if (effective.link) {
    std::string whyNot;
    liveEntries = platform::nodes::PosixLiveEntries::open(kLinkDirectory, &whyNot);
    if (liveEntries == nullptr) {
      writeText(stderr, "gax: games between nodes are off: " + whyNot + "\n");
    } else {
      lobby = std::make_unique<link::Lobby>(linkNetwork, *liveEntries, kLinkDirectory,
                                            link::boundsFrom(std::getenv("GAX_LINK_ANSWER_SECONDS"),
                                                             std::getenv("GAX_LINK_TURN_SECONDS")));
      waiter.addParty(lobby->turnAway());
    }
  }
  // Off the list of who is in the door first, then the caller's last words: the
  // sysop's terminal may be the slow one.
  process.setBeforeExit([&uarts, &console, &lobby] {
    if (lobby != nullptr) lobby->leave();
    uarts.drainOutput(kLastWordsBound);
    console.flushWithinStallBound();
  });

  door::DoorContext door(door::Devices{uarts, console, keyboard, screen, speaker, clock, waiter,
                                       memory, random, process});
  // GAX_BULLETINS, where it is set, wins over the settings file.
  const std::string bulletinVariable(frontend::kBulletinDirectoryVariable);
  if (const char* bulletins = std::getenv(bulletinVariable.c_str())) {
    door.bulletinDirectory = bulletins;
  } else {
    door.bulletinDirectory = settings.bulletinDirectory;
  }
  door.bulletinTitle = frontend::bulletinTitleFromArgument(settings.bulletinTitle);

  // Once the drop file has told how the caller is connected: with the caller on
  // standard input and output there is no local terminal at all.
  auto wireDevices = [&](const door::DoorSession& known) {
    const bool callerOnStdio = known.stdioOption && !known.localMode;
    // The step at which the caller's line becomes reachable: its port opens at the
    // first use of its registers, which follows at once.
    uarts.attachOpener([stdio = known.stdioOption, socket = known.boardSocket,
                        ctsFlow = known.ctsFlow](int comPort) {
      const std::string variable = platform::line::lineEnvironmentName(comPort);
      const platform::line::LineSpec where =
          platform::line::lineSpecFor(comPort, stdio, std::getenv(variable.c_str()), socket);
      return platform::line::openLinePort(comPort, platform::line::openSerialLine(where, ctsFlow));
    });
    uarts.setUtf8Line(known.utf8Option);
    // The sysop types in the console's encoding, whatever the caller's line carries;
    // with the caller on standard input and output there is no sysop's keyboard, and
    // the locale is not looked up at all.
    if (!callerOnStdio) keyboard.setUtf8Input(platform::terminal::localeUsesUtf8());
    console.setEnabled(!callerOnStdio);
    keyboard.setEnabled(!callerOnStdio);
    screen.setMode(callerOnStdio ? platform::terminal::ScreenMode::Off
                                 : platform::terminal::ScreenMode::Terminal);
  };
  frontend::runProgram(door, effective, wireDevices, lobby.get(), settings);
}
