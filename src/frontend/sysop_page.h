#pragma once

#include <cstdint>
#include <string>

#include "door/door_context.h"

namespace gax::frontend {

inline constexpr std::int32_t kLastPageStep = 5000;
inline constexpr std::int32_t kPageNoticeInterval = 1000;

// The notice the sysop sees on the console every 1000 steps; `step` counts from 0.
std::string pageNotice(std::int32_t step);

// Calls the sysop to the local keyboard for about half a minute: dots and notices on
// the console alone, the space bar read from the local keyboard alone. True when the
// sysop answered; otherwise the caller has been told that the sysop is not available.
bool pageSysop(door::DoorContext& door);

}  // namespace gax::frontend
