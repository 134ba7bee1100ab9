#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"
#include "door/drop_file.h"

namespace gax::frontend {

// The letters a to z in upper case, every other byte as it is.
std::string upperCasedTail(std::string_view tail);
// Each option is found anywhere in the upper-cased command tail, in any order, with or
// without blanks around it.
void setOptionFlags(door::DoorSession& session, std::string_view upperTail);
// An argument not beginning with "-" that names a directory is where the drop file is;
// one that names a file is the drop file itself.
door::DropFileLocation dropFileLocationFrom(const std::vector<std::string>& arguments);

// Start-up, then the main menu until the program ends. `wireDevices` is called once the
// drop file has told who the caller is and how the call comes in.
[[noreturn]] void runProgram(door::DoorContext& door, const door::CallerKnown& wireDevices);

}  // namespace gax::frontend
