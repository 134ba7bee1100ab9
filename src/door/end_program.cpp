#include "door/end_program.h"

#include <cstdlib>

namespace gax::door {

void endProgram(DoorContext& door) {
  // Files are opened and closed around each use, so none is open here; the
  // process restores the terminals and the line on its way out.
  door.devices.process.exit(0);
  // The process never comes back; the compiler cannot see that through a virtual call.
  std::abort();
}

}  // namespace gax::door
