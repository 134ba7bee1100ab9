// The program's entry: builds the real devices on the terminal the program was started
// on and on the caller's line, then runs the door.
#include <cstdlib>
#include <string>

#include "door/door_context.h"
#include "frontend/program.h"
#include "platform/emulated_uarts.h"
#include "platform/line_spec.h"
#include "platform/posix_clock.h"
#include "platform/posix_console.h"
#include "platform/posix_event_waiter.h"
#include "platform/posix_keyboard.h"
#include "platform/posix_local_screen.h"
#include "platform/posix_memory_info.h"
#include "platform/posix_process.h"
#include "platform/posix_serial_line.h"
#include "platform/std_random_source.h"
#include "platform/terminal_mode.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kComPorts = 4;

// -STDIO is needed before start-up reads it: until the drop file says whether the call
// is remote, standard output may be the caller's line, so the local screen must not
// write there yet.
bool stdioOptionGiven(const gax::platform::Process& process) {
  gax::door::DoorSession options;
  gax::frontend::setOptionFlags(options, gax::frontend::upperCasedTail(process.commandTail()));
  return options.stdioOption;
}

// Every COM port's GAX_COM<n>, before anything here opens a descriptor of its own.
void checkInheritedLines(gax::platform::Process& process, bool stdioLine) {
  if (stdioLine) return;  // the ports' variables are not used then
  for (int comPort = 1; comPort <= kComPorts; ++comPort) {
    const std::string variable = gax::platform::lineEnvironmentName(comPort);
    if (auto problem =
            gax::platform::inheritedDescriptorProblem(comPort, std::getenv(variable.c_str()))) {
      process.fail(*problem);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gax;
  platform::installSignalHandlers();

  platform::PosixProcess process(argc, argv);
  const bool stdioLine = stdioOptionGiven(process);
  checkInheritedLines(process, stdioLine);

  platform::PosixClock clock;
  platform::PosixKeyboard keyboard(kStandardInput, clock, !stdioLine);
  platform::PosixConsole console(kStandardOutput);
  platform::PosixLocalScreen screen(kStandardOutput, stdioLine ? platform::ScreenMode::ErrorStream
                                                               : platform::ScreenMode::Terminal);
  platform::PosixSpeaker speaker(screen);
  platform::PosixMemoryInfo memory;
  platform::StdRandomSource random;

  door::DoorSession* session = nullptr;
  platform::EmulatedUarts uarts(
      [&session](int comPort) {
        const std::string variable = platform::lineEnvironmentName(comPort);
        const platform::LineSpec where =
            platform::lineSpecFor(comPort, session->stdioOption, std::getenv(variable.c_str()));
        return platform::openSerialLine(where, session->ctsFlow);
      },
      process);
  platform::PosixEventWaiter waiter(keyboard, uarts);

  door::DoorContext door(door::Devices{uarts, console, keyboard, screen, speaker, clock, waiter,
                                       memory, random, process});
  session = &door.session;

  // Once the drop file has told how the caller is connected: with the caller on
  // standard input and output there is no local terminal at all.
  auto wireDevices = [&](const door::DoorSession& known) {
    const bool callerOnStdio = known.stdioOption && !known.localMode;
    console.setEnabled(!callerOnStdio);
    keyboard.setEnabled(!callerOnStdio);
    screen.setMode(callerOnStdio ? platform::ScreenMode::Off : platform::ScreenMode::Terminal);
  };
  frontend::runProgram(door, wireDevices);
}
