#include "door/end_program.h"

namespace gax::door {

void endProgram(DoorContext& door) {
  // Files are opened and closed around each use, so none is open here; the
  // process restores the terminals and the line on its way out.
  door.devices.process.exit(0);
}

}  // namespace gax::door
