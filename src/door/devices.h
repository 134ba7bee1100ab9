#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_waiter.h"
#include "platform/keyboard.h"
#include "platform/local_screen.h"
#include "platform/memory_info.h"
#include "platform/port_io.h"
#include "platform/process.h"
#include "platform/random_source.h"

namespace gax::door {

// Every device the program uses, owned elsewhere (main() or a test) and reached here.
struct Devices {
  platform::PortIo& port;
  platform::Console& console;
  platform::Keyboard& keyboard;
  platform::LocalScreen& screen;
  platform::Speaker& speaker;
  platform::Clock& clock;
  platform::EventWaiter& waiter;
  platform::MemoryInfo& memory;
  platform::RandomSource& random;
  platform::Process& process;
};

}  // namespace gax::door
