#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/door_context.h"

namespace gax::door {

// Where the drop file is: the current directory, a node directory, or the file itself.
struct DropFileLocation {
  DropFileLocation() = default;
  DropFileLocation(std::filesystem::path directoryIn,
                   std::optional<std::filesystem::path> explicitFileIn)
      : directory(std::move(directoryIn)), explicitFile(std::move(explicitFileIn)) {}

  std::filesystem::path directory = ".";
  std::optional<std::filesystem::path> explicitFile;  // given on the command line
  // An argument that names nothing that exists: the drop file it meant is missing.
  std::optional<std::filesystem::path> missingArgument;
  // An argument that cannot be looked at (a symbolic link loop, a directory on its way
  // that may not be searched): there may be a drop file, out of reach.
  std::optional<std::filesystem::path> unreachableArgument;
};

// Finds the user number of a caller by name in the score file (DORINFO1.DEF gives none).
using UserNumberLookup = std::function<std::int16_t(std::string_view userName)>;
// Called once the drop file has said who the caller is and whether the call is remote,
// before any message of the loader is shown: start-up wires the devices then.
using CallerKnown = std::function<void(const DoorSession&)>;

// Reads the drop file the options name (or sets up a local session), fills the
// caller's part of the session, and switches the UART's interrupts off.
void loadDropFile(DoorContext& door, const DropFileLocation& location,
                  const UserNumberLookup& lookupUserNumber, const CallerKnown& callerKnown);

}  // namespace gax::door
