/*
 * Gives a run its node's lock file, so that two doors do not serve one line. The lock returned is
 * what the caller holds for as long as it wants the node; a held node ends in the process device's
 * failure call.
 */
#include "frontend/node_guard.h"

#include <cctype>
#include <string>
#include <utility>

#include "door/node_identity.h"

namespace gax::frontend {

std::optional<platform::files::NodeLock> claimNodeOrStop(door::DoorContext& door) {
  const std::optional<door::NodeIdentity> node = door::nodeIdentity(door.session);
  if (!node) return std::nullopt;
  const std::string fileName = node->fileName(kNodeLockPrefix, kNodeLockExtension);
  platform::files::NodeClaim claim =
      platform::files::NodeLock::claim(door.homeDirectory / fileName);
  if (claim.heldElsewhere) {
    const std::string holder =
        claim.holderPid ? "process " + std::to_string(*claim.holderPid) : "another process";
    std::string message = node->describe() + " is already running gax (" + holder + ", " +
                          fileName + "): a second door on its line would read the same " +
                          "caller's keys, so this one does not start.";
    // toupper needs an unsigned value: a negative char would be undefined behaviour.
    message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    door.devices.process.fail(message);
  }
  // A member is not moved implicitly on return, hence the std::move.
  return std::move(claim.lock);
}

}  // namespace gax::frontend
