#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/wait/kernel.h"
#include "platform/wait/wait_party.h"

namespace gax::platform::wait {

// Why a wait ended.
enum class Woken {
  Deadline,   // the caller's deadline passed
  LookAgain,  // a party's time to look again came first
  Ready,      // a party had or got what the wait is for
  Gone,       // a party's descriptor hung up or failed
  Signal,     // a signal ended the sleep: look at the devices before sleeping again
};

// Times on a fixed grid (the 10 ms poll ticks): a party's time to look again is rounded
// up to the next of them, so that a wait never counts part of a tick.
struct TickGrid {
  TimePoint first;
  std::chrono::nanoseconds period;
};

// One wait: every party says what it needs, the kernel sleeps once on all of them until
// the earliest time anyone must look again, and each party is told what happened. A
// descriptor that reported Gone is left out of later sleeps until its party gives
// another one, so that it never makes a wait return at once again and again. A party
// that is ready now ends the round: the parties after it are not asked (nor flushed).
class WaitLoop {
 public:
  using Now = std::function<TimePoint()>;
  WaitLoop(Kernel& kernel, Now now) : kernel_(kernel), now_(std::move(now)) {}

  // Parties are kept by reference, in the order added: the caller's line first.
  void addParty(WaitParty& party) { parties_.push_back({&party, {kNoWatch, kNoWatch}}); }

  // Sleeps at most until `deadline` (never when a party is ready now); with `grid`, a
  // party's time to look again is rounded up to a tick of it.
  Woken wait(Purpose purpose, TimePoint deadline, std::optional<TickGrid> grid = std::nullopt);
  // The same, from `now` as the caller read it (so that its deadlines and the parties'
  // agree on one reading of the clock).
  Woken waitFrom(TimePoint now, Purpose purpose, TimePoint deadline,
                 std::optional<TickGrid> grid = std::nullopt);

 private:
  // A party's input descriptor and, where it has one of its own, its output one.
  static constexpr std::size_t kSides = 2;
  static constexpr int kNoWatch = -1;
  using PerSide = std::array<int, kSides>;
  struct Member {
    WaitParty* party;
    PerSide goneDescriptor;  // the descriptors that reported Gone, not watched again
  };

  // Adds one side's watch unless it is none or has gone; gives its index or kNoWatch.
  int watchSide(Member& member, std::size_t side, int descriptor, std::uint8_t events,
                bool eventsRequired);
  // What the party is told: its input side's outcome, unless either side is ready or
  // has gone.
  Outcome outcomeOf(Member& member, const PerSide& watch, bool slept, bool& gone);

  Kernel& kernel_;
  Now now_;
  std::vector<Member> parties_;
  std::vector<Watch> watches_;
  std::vector<Outcome> outcomes_;
  std::vector<PerSide> watchOf_;  // the index in watches_ of each party's watches
};

}  // namespace gax::platform::wait
