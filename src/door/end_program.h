#pragma once

#include "door/door_context.h"

namespace gax::door {

// The one way the program stops: every file closed, both terminals restored, status 0.
// Sends nothing and leaves DTR alone.
[[noreturn]] void endProgram(DoorContext& door);

}  // namespace gax::door
