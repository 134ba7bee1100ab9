#pragma once

#include <cstddef>

#include "door/door_session.h"
#include "door/drop_file_lines.h"

namespace gax::door {

// DOOR32.SYS has 11 lines; some boards add a blank 12th, which is not read.
inline constexpr std::size_t kDoor32LinesNeeded = 11;

// The caller's part of the session from DOOR32.SYS, and how the caller is reached:
// -STDIO always means standard input and output; otherwise line 1 (the comm type) and
// line 2 (the handle) decide.
void convertDoor32File(DoorSession& session, const DropFileLines& lines);

}  // namespace gax::door
