#pragma once

#include <optional>

#include "door/door_context.h"
#include "platform/files/node_lock.h"

namespace gax::frontend {

// The node's lock file in the door's directory: "gaxnode3.lck" for node 3.
inline constexpr std::string_view kNodeLockPrefix = "gaxnode";
inline constexpr std::string_view kNodeLockExtension = ".lck";

// The start-up step that claims the caller's node for this run, once the drop file has
// said which node it is and before anything is shown or the line is opened. A node
// that another door still runs on (a board that started it again on the same line)
// stops this one, exit status 1, with a message naming the node and that process: two
// doors would read one caller's keys. A local session without a drop file claims
// nothing; a lock file that cannot be made (a read-only directory) claims nothing
// either, and the session goes on as before there were locks.
std::optional<platform::NodeLock> claimNodeOrStop(door::DoorContext& door);

}  // namespace gax::frontend
