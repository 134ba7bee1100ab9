// The real gax on a TCP line whose caller has stopped reading: while the kernel's
// buffers are full the door sleeps until the line has room (or the stall bound comes),
// instead of trying again at every 10 ms tick; once the caller reads again, every byte
// arrives, in order.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Voluntary context switches of every thread of `pid`: each is a sleep that ended.
long voluntarySwitches(int pid) {
  long total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      constexpr std::string_view kField = "voluntary_ctxt_switches:";
      if (line.starts_with(kField)) total += std::stol(line.substr(kField.size()));
    }
  }
  return total;
}

// Far more lines than the smallest socket buffers hold.
std::string longInstructions() {
  std::string text;
  for (int number = 1; number <= 20000; ++number) {
    text += "Line " + std::to_string(number) + " of instructions nobody reads at the moment.\r\n";
  }
  return text;
}

TEST(FullLine, DoorSleepsWhileTheCallerTakesNothing) {
  GaxRun run;
  run.addFile("CHAIN.TXT", dropFileFixture("wwiv5/chain.txt"));
  const std::string instructions = longInstructions();
  run.addFile("GAX.INS", instructions);
  ASSERT_TRUE(run.start({"-WWIV"}, CallerLine::TcpSocket));
  // The door's send buffer as small as the kernel gives, kept from growing; the
  // caller's receive window stays as TCP has it, so that reading again opens it.
  const int smallest = 1;
  setsockopt(run.connection()->boardEnd(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu"));

  run.setCallerReading(false);
  run.typeKeys(run.caller(), "i");
  auto idleFor = [&](std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    return run.waitUntil([&] { return Clock::now() >= until; }, "the time to pass", span * 2);
  };
  // The sysop's screen follows the caller's, so it stops where the line stopped.
  ASSERT_TRUE(idleFor(std::chrono::milliseconds(1500)));
  ASSERT_EQ(run.localBytes().find("<Press Any KEY>"), std::string::npos) << "the line never filled";

  constexpr std::chrono::seconds kCounted{3};
  const long before = voluntarySwitches(run.pid());
  ASSERT_TRUE(idleFor(kCounted));
  const long wakeUps = voluntarySwitches(run.pid()) - before;
  ASSERT_TRUE(run.running()) << "the stall bound is 30 s away";
  // A 10 ms retry makes 100 a second; a sleep until there is room, next to none.
  constexpr long kFewPerSecond = 10;
  EXPECT_LT(wakeUps, kFewPerSecond * kCounted.count())
      << wakeUps << " wake-ups in " << kCounted.count() << " s";

  run.setCallerReading(true);
  ASSERT_TRUE(run.waitForOutput(run.caller(), "<Press Any KEY>"));
  EXPECT_NE(run.callerBytes().find(instructions), std::string::npos) << "every byte, in order";
  run.typeKeys(run.caller(), " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the menu again"));
  run.typeKeys(run.caller(), "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

}  // namespace
}  // namespace gax::e2e
