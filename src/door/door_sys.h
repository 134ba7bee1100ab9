#pragma once

#include <cstddef>

#include "door/door_session.h"
#include "door/drop_file_lines.h"

namespace gax::door {

// DOOR.SYS has 52 lines; older boards write the first 31.
inline constexpr std::size_t kDoorSysLinesNeeded = 31;
inline constexpr std::size_t kDoorSysLinesKept = 52;

// The caller's part of the session from DOOR.SYS. Line 1 is the port: COM0: is a
// local call, COMn: (with or without the colon) a remote one on port n.
void convertDoorSysFile(DoorSession& session, const DropFileLines& lines);

}  // namespace gax::door
