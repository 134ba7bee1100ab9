#pragma once

// The door's real devices, as main() builds them, with the caller's line on a
// descriptor the benchmark holds the other end of, and no local terminal: what the
// in-process benchmarks wait on.

#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "door/door_context.h"
#include "door/session_clock.h"
#include "platform/line/line_spec.h"
#include "platform/line/open_line_port.h"
#include "platform/line/open_serial_line.h"
#include "platform/line/posix_serial_line.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_memory_info.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/std_random_source.h"
#include "platform/terminal/posix_keyboard.h"
#include "platform/terminal/posix_local_screen.h"
#include "platform/uart/com_port_bus.h"
#include "platform/uart/registers.h"
#include "platform/wait/posix_event_waiter.h"

namespace gax::bench {

class NullConsole : public platform::Console {
 public:
  void write(std::string_view) override {}
};

struct RealDoor {
  static constexpr std::int16_t kPlentyOfMinutes = 30000;

  // A remote session on COM1 over `lineDescriptor`, or a local one that never opens it.
  RealDoor(int lineDescriptor, bool remote, char** argv)
      : process(1, argv),
        uarts(
            [lineDescriptor](int) {
              platform::LineSpec where;
              where.kind = platform::LineSpec::Kind::Descriptor;
              where.descriptor = lineDescriptor;
              return platform::line::openLinePort(1, platform::openSerialLine(where, false));
            },
            process),
        keyboard(STDIN_FILENO, clock, false),
        waiter(keyboard, uarts),
        screen(STDOUT_FILENO, platform::ScreenMode::Off),
        speaker(screen),
        door(door::Devices{uarts, console, keyboard, screen, speaker, clock, waiter, memory, random,
                           process}) {
    door.session.localMode = !remote;
    door.session.comPort = remote ? 1 : 0;
    door.session.uartBase = remote ? platform::uart::kCom1Base : 0;
    door.session.online = true;
    door.session.minutesAllowed = kPlentyOfMinutes;
    door::startSessionClock(door);
  }

  platform::PosixProcess process;
  platform::PosixClock clock;
  platform::uart::ComPortBus uarts;
  platform::PosixKeyboard keyboard;
  platform::PosixEventWaiter waiter;
  NullConsole console;
  platform::PosixLocalScreen screen;
  platform::PosixSpeaker speaker;
  platform::PosixMemoryInfo memory;
  platform::StdRandomSource random;
  door::DoorContext door;
};

}  // namespace gax::bench
