// A whole session driven by the caller's bytes (menu, game, hints, chat, pause, page)
// on the test doubles, with a few of the sysop's keys, against the fake clock so that
// nothing waits. The first bytes choose a local or remote session, the random seed and
// the sysop's keys; the rest is what the caller types, a piece at each wait. Once it
// is all typed the caller hangs up (or, in a local session, the sysop does), and the
// program must then end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "doubles/test_door.h"
#include "frontend/command_line.h"
#include "frontend/program.h"
#include "fuzz_support.h"

using namespace gax;

namespace {

constexpr std::string_view kDropFile =
    "Fuzz BBS\r\nSYSOP\r\nNAME\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\nAda\r\nLovelace\r\n"
    "Town\r\n1\r\n50\r\n30\r\n";
constexpr std::string_view kInstructions = "How to play\r\n\xff\xdb line two\r\n";

// F1 chat, F3 and F4 time, F10 hang-up, and plain keys for the chat and the page.
constexpr std::array<std::uint8_t, 4> kSysopFunctionKeys{59, 61, 62, 68};
constexpr std::string_view kSysopCharacters = " q\r";
constexpr std::uint8_t kHangUpKey = 68;
constexpr int kSysopKeyCount = 4;
constexpr std::size_t kPieceLength = 3;
// Waits after the last piece before the caller hangs up, so that the program is seen
// both answering and losing its caller.
constexpr long kWaitsBeforeHangUp = 40;

void scheduleSysopKey(testing::TestDoor& t, std::uint8_t choice, long atWait) {
  const std::size_t keyCount = kSysopFunctionKeys.size() + kSysopCharacters.size();
  const std::size_t which = choice % (keyCount + 1);
  if (which == keyCount) return;  // no key
  t.waiter.at(atWait, [&t, which] {
    if (which < kSysopFunctionKeys.size()) {
      t.keyboard.pushFunction(kSysopFunctionKeys[which]);
    } else {
      t.keyboard.pushText(kSysopCharacters.substr(which - kSysopFunctionKeys.size(), 1));
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& home = fuzz::scratchDirectory();
  static const bool filesWritten = [&] {
    fuzz::writeFile(home / "DORINFO1.DEF", kDropFile);
    fuzz::writeFile(home / "GAX.INS", kInstructions);
    return true;
  }();
  (void)filesWritten;
  std::filesystem::remove(home / "gaxscore.dat");
  std::filesystem::remove(home / "bbs.log");

  fuzz::InputReader input(data, size);
  const std::uint8_t options = input.byte();
  const bool remote = (options & 1) == 0;
  testing::TestDoor t;
  t.door.session = door::DoorSession{};
  t.door.homeDirectory = home;
  t.random.seed(input.byte());
  for (int key = 0; key < kSysopKeyCount; ++key) {
    const std::uint8_t choice = input.byte();
    scheduleSysopKey(t, choice, 1 + input.byte());
  }

  long wait = 1;
  for (; !input.empty(); ++wait) {
    std::string piece(input.take(kPieceLength));
    t.waiter.at(wait, [&t, remote, piece] {
      if (remote) {
        t.uart.pushInput(piece);
      } else {
        t.keyboard.pushText(piece);
      }
    });
  }
  // A local session has no carrier to lose, and its sysop may sit in a chat or a
  // pause for ever, where the hang-up key counts only until the carrier is checked
  // again: the sysop presses it at every wait from then on.
  std::function<void()> sysopHangsUp = [&t, &sysopHangsUp] {
    t.keyboard.pushFunction(kHangUpKey);
    t.waiter.at(t.waiter.waits() + 1, sysopHangsUp);
  };
  if (remote) {
    t.waiter.at(wait + kWaitsBeforeHangUp, [&t] { t.uart.dropCarrier(); });
  } else {
    t.waiter.at(wait + kWaitsBeforeHangUp, sysopHangsUp);
  }

  std::vector<std::string> arguments;
  if (remote) arguments = {"-QBBS", "-STDIO", home.string()};
  t.process.setArguments(arguments);
  try {
    frontend::runProgram(t.door, frontend::parseCommandLine(arguments),
                         [](const door::DoorSession&) {});
  } catch (const testing::ProgramExit&) {
    return 0;
  }
  fuzz::violated("the program returned instead of ending");
}
