#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "door/door_session.h"

namespace gax::door {

// The node of the board a session belongs to, as every part of the door that keeps
// something per node names it (the node's lock file, say).
struct NodeIdentity {
  // The drop file's node number: DOOR32.SYS line 11, DOOR.SYS line 4.
  std::optional<std::int32_t> number;
  // Otherwise the drop file itself, as a canonical path: its node directory, and for
  // DORINFOn.DEF its n (several nodes may share a directory, one DORINFOn.DEF each).
  std::filesystem::path dropFile;

  // "node 3", or "the node of /srv/bbs/node1/DORINFO1.DEF".
  std::string describe() const;
  // A file name for something of this node's in the door's directory, with `prefix`
  // and `extension` around the node's part: "gaxnode3.lck", or for a node known by
  // its drop file "gaxnode-" and 16 hex digits of a hash of the path.
  std::string fileName(std::string_view prefix, std::string_view extension) const;
};

// Nothing for a local session without a drop file: no board node is involved.
std::optional<NodeIdentity> nodeIdentity(const DoorSession& session);

}  // namespace gax::door
