#pragma once

#include <cstddef>

#include "door/door_session.h"
#include "door/drop_file_lines.h"

namespace gax::door {

// Where a drop file of the DOOR.SYS family keeps the caller: the line of each item.
struct CallerLines {
  std::size_t boardName = 0;  // 0: the file names no board
  std::size_t userNumber = 0;
  std::size_t realName = 0;
  // The caller's handle, shown in place of the real name when the line holds one; a
  // shorter form of the file may end before it.
  std::size_t alias = 0;
  std::size_t minutesLeft = 0;
  std::size_t node = 0;
};

// The caller's part of the session from the lines `where` names: the board's name (left
// as it is when the file names none), the user number, the handle or else the real name,
// the minutes left and the node.
void readCaller(DoorSession& session, const DropFileLines& lines, const CallerLines& where);

}  // namespace gax::door
