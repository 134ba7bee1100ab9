// How long the idle limit lasts: door::idleWait with the real PosixEventWaiter, left
// without a key until it gives up after N polls, timed and scaled to the 32000 polls
// of the real limit, which stand for 320 s (10 ms a poll). Measured with the caller's
// line open (a socketpair through EmulatedUarts) and for a local session with no
// keyboard (nothing to watch, ticks only). Target: within 1 % of 320 s. Also the
// remote Ctrl-S pause that nobody ends: its warning half-way (160 s) and its end (320 s).
//
//   poll_pacing_bench [--polls=N]

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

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

struct HoldPacing {
  double warningSeconds = -1;  // when the warning reached the caller; -1 never
  double endSeconds = 0;
};

// The remote Ctrl-S pause of `polls` polls (an idle limit of polls - 1) with no key
// after the Ctrl-S. The caller's end is read by a thread that notes when the warning
// arrives.
HoldPacing timeHold(int polls, char** argv) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  gax::bench::RealDoor real(ends[0], true, argv);
  real.door.session.idleLimit = static_cast<std::int16_t>(polls - 1);
  HoldPacing pacing;
  std::atomic<bool> done{false};
  const char ctrlS = gax::door::kCtrlS;
  if (write(ends[1], &ctrlS, 1) != 1) return {};
  const auto before = Clock::now();
  std::thread caller([&] {
    constexpr int kLookMilliseconds = 50;
    while (!done && pacing.warningSeconds < 0) {
      pollfd readable{ends[1], POLLIN, 0};
      if (poll(&readable, 1, kLookMilliseconds) <= 0) continue;
      char byte = 0;
      if (read(ends[1], &byte, 1) == 1 && byte == '\a') {
        pacing.warningSeconds = std::chrono::duration<double>(Clock::now() - before).count();
      }
    }
  });
  gax::door::pauseCheck(real.door);
  pacing.endSeconds = std::chrono::duration<double>(Clock::now() - before).count();
  done = true;
  caller.join();
  close(ends[1]);
  return pacing;
}

void printHold(int polls, const HoldPacing& pacing) {
  const double scale = static_cast<double>(kRealLimitPolls) / polls;
  const double warning = pacing.warningSeconds * scale;
  const double end = pacing.endSeconds * scale;
  const auto verdict = [](double ratio) {
    return std::fabs(ratio - 1.0) <= kTolerance ? "within 1 %" : "NOT within 1 %";
  };
  std::printf(
      "%-32s warning -> %7.2f s (ratio to 160 s %.4f, %s), end -> %7.2f s "
      "(ratio to 320 s %.4f, %s)\n",
      "remote Ctrl-S pause, no key", warning, warning / (kExpectedSeconds / 2),
      verdict(warning / (kExpectedSeconds / 2)), end, end / kExpectedSeconds,
      verdict(end / kExpectedSeconds));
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
  printHold(polls, timeHold(polls, argv));
  return 0;
}
