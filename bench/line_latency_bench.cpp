// How soon a byte from the caller is read while the program waits for a key: the
// door's real devices (EmulatedUarts over one end of a socketpair, PosixEventWaiter,
// a disabled keyboard) and door::idleWait, against a bare poll() loop reading the
// same socket. A second thread writes each byte and its time; the figure is the time
// from that write to idleWait's return. Target: a median within 1 ms.
//
//   line_latency_bench [--bytes=N]

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "door/door_context.h"
#include "door/key_input.h"
#include "real_door.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultBytes = 1000;
constexpr int kBarePollMilliseconds = 10;
constexpr double kTargetMedianMs = 1.0;
constexpr int kPercentile = 99;
// The writer waits a little before each byte, at a random point of the 10 ms tick, so
// that the reader is asleep in its wait when the byte comes.
constexpr int kMinimumGapMicroseconds = 1000;
constexpr int kMaximumGapMicroseconds = 9000;

// Writes one byte whenever the reader is ready for it and notes when it was written.
class Writer {
 public:
  Writer(int descriptor, int bytes) : descriptor_(descriptor), bytes_(bytes) {}

  void run() {
    std::mt19937 gaps(1);
    std::uniform_int_distribution<int> gap(kMinimumGapMicroseconds, kMaximumGapMicroseconds);
    for (int i = 0; i < bytes_; ++i) {
      while (!readerReady_.exchange(false)) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(gap(gaps)));
      sentAt_.store(Clock::now().time_since_epoch().count());
      const char byte = 'a' + static_cast<char>(i % 26);
      if (::write(descriptor_, &byte, 1) != 1) return;
    }
  }
  void readerIsReady() { readerReady_.store(true); }
  Clock::time_point sentAt() const { return Clock::time_point(Clock::duration(sentAt_.load())); }

 private:
  int descriptor_;
  int bytes_;
  std::atomic<bool> readerReady_{false};
  std::atomic<Clock::rep> sentAt_{0};
};

struct Summary {
  double medianMs = 0;
  double percentileMs = 0;
};

Summary summarise(std::vector<double> latenciesMs) {
  std::sort(latenciesMs.begin(), latenciesMs.end());
  Summary summary;
  summary.medianMs = latenciesMs[latenciesMs.size() / 2];
  summary.percentileMs = latenciesMs[(latenciesMs.size() * kPercentile) / 100];
  return summary;
}

// Runs `readOne` once per byte while a writer thread sends them; gives the latencies.
std::vector<double> measure(int callerEnd, int bytes, const std::function<bool()>& readOne) {
  Writer writer(callerEnd, bytes);
  std::thread thread([&] { writer.run(); });
  std::vector<double> latenciesMs;
  for (int i = 0; i < bytes; ++i) {
    writer.readerIsReady();
    if (!readOne()) break;
    latenciesMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - writer.sentAt()).count());
  }
  thread.join();
  return latenciesMs;
}

std::vector<double> measureBarePoll(int bytes) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  std::vector<double> latencies = measure(ends[1], bytes, [&] {
    pollfd input{ends[0], POLLIN, 0};
    while (poll(&input, 1, kBarePollMilliseconds) == 0) {
    }
    char byte = 0;
    return ::read(ends[0], &byte, 1) == 1;
  });
  close(ends[0]);
  close(ends[1]);
  return latencies;
}

std::vector<double> measureIdleWait(int bytes, char** argv) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  gax::bench::RealDoor real(ends[0], true, argv);
  gax::door::DoorContext& door = real.door;
  bool gaveUp = false;
  std::vector<double> latencies = measure(ends[1], bytes, [&] {
    return gax::door::idleWait(door, [&] { gaveUp = true; }) != gax::door::kNoKey && !gaveUp;
  });
  close(ends[1]);
  return latencies;
}

void print(const char* name, const Summary& summary) {
  std::printf("%-40s median %7.3f ms  p%d %7.3f ms\n", name, summary.medianMs, kPercentile,
              summary.percentileMs);
}

}  // namespace

int main(int argc, char** argv) {
  int bytes = kDefaultBytes;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--bytes=")) bytes = std::atoi(argv[i] + 8);
  }
  std::vector<double> reference = measureBarePoll(bytes);
  std::vector<double> door = measureIdleWait(bytes, argv);
  if (reference.size() != static_cast<std::size_t>(bytes) ||
      door.size() != static_cast<std::size_t>(bytes)) {
    std::fprintf(stderr, "a measurement stopped early (%zu and %zu of %d bytes)\n",
                 reference.size(), door.size(), bytes);
    return 1;
  }
  Summary bare = summarise(reference);
  Summary idle = summarise(door);
  std::printf("%d bytes through a socketpair, each at a random point of the 10 ms tick\n", bytes);
  print("reference: bare poll() loop", bare);
  print("door::idleWait over EmulatedUarts", idle);
  std::printf("median ratio idleWait/reference %.2f; target median within %.1f ms: %s\n",
              idle.medianMs / bare.medianMs, kTargetMedianMs,
              idle.medianMs <= kTargetMedianMs ? "met" : "NOT met");
  return 0;
}
