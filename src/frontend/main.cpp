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

#include "door/door_context.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_command.h"
#include "frontend/command_line.h"
#include "frontend/league_command.h"
#include "frontend/program.h"
#include "link/lobby.h"
#include "link/presence.h"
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

// `gax --bulletin=FORMAT`: the score table, then the exit, with nothing else started.
int writeBulletin(const gax::frontend::CommandLine& commandLine) {
  const gax::frontend::BulletinRun run = gax::frontend::runBulletinCommand(commandLine, ".");
  for (const std::string& message : run.messages) writeText(stderr, message + "\n");
  if (!run.standardOutput.empty() && !writeText(stdout, run.standardOutput)) {
    const std::string reason = std::strerror(errno);
    writeText(stderr,
              "gax: the bulletin could not be written to standard output: " + reason + "\n");
    return EXIT_FAILURE;
  }
  return run.exitStatus;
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
int listWhoIsThere(bool json) {
  std::string whyNot;
  auto entries = gax::platform::nodes::PosixLiveEntries::open(kLinkDirectory, &whyNot);
  if (entries == nullptr) {
    writeText(stderr, "gax: " + whyNot + "\n");
    return EXIT_FAILURE;
  }
  gax::link::Presence presence(*entries);
  const auto everyone = presence.everyone();
  writeText(stdout, json ? gax::link::whoJson(everyone) : gax::link::whoText(everyone));
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gax;
  platform::posix::PosixProcess process(argc, argv);
  // Read once, before any terminal is touched: --help and --version leave it alone.
  const frontend::CommandLine commandLine = frontend::parseCommandLine(process.arguments());
  if (commandLine.help) {
    writeText(stdout, frontend::usageText());
    return EXIT_SUCCESS;
  }
  if (commandLine.version) {
    writeText(stdout, frontend::versionText());
    return EXIT_SUCCESS;
  }
  if (commandLine.who || commandLine.whoJson) return listWhoIsThere(commandLine.whoJson);
  // The league's commands are the sysop's, run in the door directory: no session.
  if (std::optional<frontend::LeagueCommand> league =
          frontend::parseLeagueCommand(process.arguments())) {
    platform::posix::PosixClock clock;
    return frontend::runLeagueCommand(*league, ".", clock,
                                      {[](const std::string& text) { writeText(stdout, text); },
                                       [](const std::string& text) { writeText(stderr, text); }});
  }
  for (const std::string& warning : frontend::unknownOptionWarnings(commandLine)) {
    writeText(stderr, warning + "\n");
  }
  if (commandLine.bulletinFormat) return writeBulletin(commandLine);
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
  if (commandLine.link) {
    std::string whyNot;
    liveEntries = platform::nodes::PosixLiveEntries::open(kLinkDirectory, &whyNot);
    if (liveEntries == nullptr) {
      writeText(stderr, "gax: games between nodes are off: " + whyNot + "\n");
    } else {
      lobby = std::make_unique<link::Lobby>(linkNetwork, *liveEntries, kLinkDirectory,
                                            link::boundsFrom(std::getenv("GAX_LINK_ANSWER_SECONDS"),
                                                             std::getenv("GAX_LINK_TURN_SECONDS")));
    }
  }
  // Off the list of who is in the door first, then the caller's last words: the
  // sysop's terminal may be the slow one.
  process.setBeforeExit([&uarts, &console, &lobby] {
    if (lobby != nullptr) lobby->leave();
    uarts.drainOutput(kLastWordsBound);
    console.flushWaitingAtMostTheStallBound();
  });

  door::DoorContext door(door::Devices{uarts, console, keyboard, screen, speaker, clock, waiter,
                                       memory, random, process});
  const std::string bulletinVariable(frontend::kBulletinDirectoryVariable);
  if (const char* bulletins = std::getenv(bulletinVariable.c_str())) {
    door.bulletinDirectory = bulletins;
  }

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
    keyboard.setUtf8Input(known.utf8Option);
    console.setEnabled(!callerOnStdio);
    keyboard.setEnabled(!callerOnStdio);
    screen.setMode(callerOnStdio ? platform::terminal::ScreenMode::Off
                                 : platform::terminal::ScreenMode::Terminal);
  };
  frontend::runProgram(door, commandLine, wireDevices, lobby.get());
}
