#pragma once

#include <string>

#include "door/chat.h"
#include "door/door_context.h"
#include "door/session_clock.h"
#include "doubles/captured_console.h"
#include "doubles/fake_clock.h"
#include "doubles/fake_process.h"
#include "doubles/fake_waiter.h"
#include "doubles/scripted_keyboard.h"
#include "doubles/scripted_uart.h"
#include "platform/uart/registers.h"

namespace gax::testing {

// A DoorContext built from test doubles. `remote()` and `local()` give the two
// kinds of session with a caller already known.
struct TestDoor {
  TestDoor()
      : uart(process),
        waiter(clock),
        door(door::Devices{uart, console, keyboard, screen, speaker, clock, waiter, memory, random,
                           process}) {
    door.session.userName = "Test Caller";
    door.session.userNumber = 7;
    door.session.boardName = "Test BBS";
    door.session.minutesAllowed = 60;
    door::startSessionClock(door);
    door.session.minutesRemaining = 60;
    door::installChat(door);
  }

  TestDoor& remote() {
    door.session.localMode = false;
    door.session.comPort = 1;
    door.session.uartBase = platform::uart::kCom1Base;
    door.session.online = true;
    return *this;
  }
  // Both sides read as the real devices read: the caller's bytes through the caller's
  // keys, the keyboard's through the key decoder, timed by the test's clock.
  TestDoor& readAsTerminals() {
    uart.readAsALine([this] { return clock.monotonicNow(); });
    keyboard.decodeWith(clock);
    return *this;
  }
  TestDoor& local() {
    door.session.localMode = true;
    door.session.comPort = 0;
    door.session.uartBase = 0;
    door.session.online = true;
    return *this;
  }

  // Made first: the COM ports report to it.
  FakeProcess process;
  ScriptedUart uart;
  CapturedConsole console;
  ScriptedKeyboard keyboard;
  CapturedScreen screen;
  CountingSpeaker speaker;
  FakeClock clock;
  FakeWaiter waiter;
  FixedMemory memory;
  ScriptedRandom random;
  // Declared last: members are built in this order, so the doubles exist before the door gets
  // them.
  door::DoorContext door;
};

}  // namespace gax::testing
