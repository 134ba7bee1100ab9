// How long the idle limit lasts: door::idleWait with the real PosixEventWaiter, left
// without a key until it gives up after N polls, timed and scaled to the 32000 polls
// of the real limit, which stand for 320 s (10 ms a poll). Measured with the caller's
// line open (a socketpair through EmulatedUarts) and for a local session with no
// keyboard (nothing to watch, ticks only). Target: within 1 % of 320 s.
//
//   poll_pacing_bench [--polls=N]

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "door/door_context.h"
#include "door/key_input.h"
#include "real_door.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultPolls = 1000;
constexpr int kRealLimitPolls = 32000;
constexpr double kExpectedSeconds = 320.0;
constexpr double kTolerance = 0.01;

struct Pacing {
  double seconds = 0;
  double cpuSeconds = 0;
  bool gaveUp = false;
};

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One idle wait of `polls` polls (an idle limit of polls - 1) with no key coming.
Pacing timeIdleWait(int polls, bool remote, char** argv) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  gax::bench::RealDoor real(ends[0], remote, argv);
  gax::door::DoorContext& door = real.door;
  door.session.idleLimit = static_cast<std::int16_t>(polls - 1);
  Pacing pacing;
  const double cpuBefore = processCpuSeconds();
  const auto before = Clock::now();
  gax::door::idleWait(door, [&] { pacing.gaveUp = true; });
  pacing.seconds = std::chrono::duration<double>(Clock::now() - before).count();
  pacing.cpuSeconds = processCpuSeconds() - cpuBefore;
  close(ends[1]);
  return pacing;
}

void print(const char* name, int polls, const Pacing& pacing) {
  const double scaled = pacing.seconds * kRealLimitPolls / polls;
  const double ratio = scaled / kExpectedSeconds;
  std::printf(
      "%-32s %d polls in %7.3f s (cpu %6.3f s) -> 32000 polls in %7.2f s, ratio to 320 s "
      "%.4f (%s)%s\n",
      name, polls, pacing.seconds, pacing.cpuSeconds, scaled, ratio,
      std::fabs(ratio - 1.0) <= kTolerance ? "within 1 %" : "NOT within 1 %",
      pacing.gaveUp ? "" : " [the wait did not give up]");
}

}  // namespace

int main(int argc, char** argv) {
  int polls = kDefaultPolls;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--polls=")) polls = std::atoi(argv[i] + 8);
  }
  if (polls < 2 || polls > kRealLimitPolls) {
    std::fprintf(stderr, "--polls must lie between 2 and %d\n", kRealLimitPolls);
    return 1;
  }
  print("remote, line open, no key", polls, timeIdleWait(polls, true, argv));
  print("local, no keyboard, no key", polls, timeIdleWait(polls, false, argv));
  return 0;
}
