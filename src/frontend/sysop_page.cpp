#include "frontend/sysop_page.h"

#include "door/key_input.h"
#include "door/output.h"
#include "door/text_display.h"
#include "platform/keyboard.h"

namespace gax::frontend {

namespace {

// The counter carries the answer as well as the step: once the space bar is read it
// jumps far past the last step, which ends the loop and marks the page answered.
constexpr std::int32_t kAnsweredMark = 50000;
constexpr std::int32_t kAnsweredThreshold = 47000;
constexpr std::uint8_t kSpaceBar = 32;
// The page reads nothing from the caller; every this many steps (about 100 ms) it
// looks whether the caller is still there.
constexpr std::int32_t kStepsBetweenLineChecks = 16;

constexpr std::string_view kLineEnd = "\r\n";

bool isSpaceBar(const platform::LocalKey& key) {
  return key.kind == platform::LocalKey::Kind::Character && key.code == kSpaceBar;
}

}  // namespace

std::string pageNotice(std::int32_t step) {
  // The number keeps its sign position: one blank before the digits.
  return "You are being paged to play GAX -- Press Space-Bar to acknowledge [ " +
         std::to_string(step / kPageNoticeInterval + 1) + "]";
}

bool pageSysop(door::DoorContext& door) {
  platform::Console& console = door.devices.console;
  door::sendLine(door, "Paging SYSOP...");
  std::int32_t counter = 0;
  while (counter <= kLastPageStep) {
    console.write(".");
    if (counter % kPageNoticeInterval == 0) {
      console.write(kLineEnd);
      console.write(pageNotice(counter));
      console.write(kLineEnd);
    }
    ++counter;
    if (counter % kStepsBetweenLineChecks == 0) {
      door::checkCarrier(door);
      // Nobody left to play with: the wait that follows ends the session.
      if (!door.session.online) return false;
    }
    // The keyboard is read directly, not polled for the caller: the caller's keys
    // must not answer, and the sysop's function keys have no meaning here.
    door.devices.waiter.waitPageStep();
    if (isSpaceBar(door.devices.keyboard.readKey())) counter = kAnsweredMark;
  }
  console.write(kLineEnd);
  // The caller's keys of the page were typed before anything answered them: neither
  // the game's first move nor the prompt after "Sorry" is theirs.
  door::dropKeysTypedAhead(door);
  if (counter >= kAnsweredThreshold) return true;
  door::sendLine(door, "Sorry, SYSOP Not Available.");
  return false;
}

}  // namespace gax::frontend
