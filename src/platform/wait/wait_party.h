#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace gax::platform::wait {

using TimePoint = std::chrono::steady_clock::time_point;

// What a wait is for: each party watches what it has to for that purpose.
enum class Purpose {
  Input,   // a key from the caller or the sysop
  Output,  // room on the caller's line
  Other,   // a timed pause or a page step: only the keyboard's keys and hang-ups count
};

// Events to watch on a descriptor, in the program's own words.
enum Events : std::uint8_t {
  kNoEvents = 0,
  kReadable = 1 << 0,
  kWritable = 1 << 1,
  // The other end has shut its side (a TCP peer that closes normally).
  kPeerClosed = 1 << 2,
};

// A party's answer to "what do you need" before the wait sleeps.
struct Need {
  int descriptor = -1;  // -1: nothing to watch
  std::uint8_t events = kNoEvents;
  // Something is there to report already: the wait returns at once, without a sleep.
  bool readyNow = false;
  // The latest time by which the party must look again (a partial key's quiet time,
  // a modem line's next carrier check); nothing when only its descriptor matters.
  std::optional<TimePoint> lookAgainBy = std::nullopt;
  // Where the party writes to a descriptor of its own (two pipes, standard input and
  // output): watched for `outputEvents`, and whatever those are for its error or
  // hang-up, so that a reader that went is seen at once. -1: none.
  int outputDescriptor = -1;
  std::uint8_t outputEvents = kNoEvents;
};

// What the kernel said about a party's descriptor in the wait that just ended.
enum class Outcome {
  Quiet,        // watched to the end of the sleep, and nothing happened
  Ready,        // the events asked for
  Gone,         // hung up, an error, or no longer open (input or output side)
  Unwatched,    // the party's descriptor was not handed to the kernel, or no sleep was due
  Interrupted,  // a signal cut the sleep short: anything may have changed
};

// One party of a wait: the caller's line, the keyboard, the console, a link to another
// node. The wait asks every party what it needs, sleeps once in the kernel on all of
// them, and tells each what happened.
class WaitParty {
 public:
  virtual ~WaitParty() = default;
  // Asked once before each sleep. Output gathered by the party goes out here: nobody
  // should wait for bytes while the program sleeps.
  virtual Need prepareForWait(Purpose purpose, TimePoint now) = 0;
  virtual void told(Outcome outcome) = 0;
};

}  // namespace gax::platform::wait
