#pragma once

#include <string>

#include "door/door_context.h"
#include "platform/memory_info.h"

namespace gax::door {

// The 80 characters (more when a number overflows its field) of the sysop's line.
std::string formatStatusLine(const DoorSession& session, const platform::MemoryFigures& memory);
// Draws it on row 24 of the local screen, the cursor left where it was.
void drawStatusLine(DoorContext& door);

}  // namespace gax::door
