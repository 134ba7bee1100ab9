#include "door/key_input.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "door/end_program.h"
#include "door/output.h"
#include "door/session_clock.h"
#include "door/status_line.h"
#include "platform/event_waiter.h"
#include "platform/keyboard.h"
#include "platform/uart/registers.h"

namespace gax::door {

namespace uart = platform::uart;

namespace {

constexpr std::string_view kTimeExpired = "\r\nTime Expired.\r\n";
constexpr std::string_view kPressAnyKey = "<Press Any KEY> ";
constexpr std::string_view kErase = "\b \b";
// Sysop keys that mean nothing (Alt-keys, other function keys) that one poll reads past;
// bounded, so that no flood of them holds the poll.
constexpr int kMostIgnoredKeysPerPoll = 256;
// Keys typed before a prompt that the prompt drops: more than a terminal's paste brings
// at once, and bounded so that an endless flood cannot hold the prompt back.
constexpr int kMostKeysDropped = 1 << 16;

void endIfTimeUsedUp(DoorContext& door) {
  // The sysop's chat is never cut short: time that ran out meanwhile ends the session
  // at the first poll after "Chat Mode Terminated.".
  if (door.chat.chatActive) return;
  minutesLeft(door);
  // Zero minutes left is still the caller's time; only below zero is it over.
  if (door.session.minutesRemaining >= 0) return;
  sendText(door, kTimeExpired);
  endProgram(door);
}

// A waiting byte from the caller, looked for a bounded number of times.
std::optional<int> readCallerByte(DoorContext& door) {
  const std::uint16_t base = door.session.uartBase;
  for (int read = 0; read < uart::kLineStatusReadsPerPoll; ++read) {
    if ((door.devices.port.readPort(base + uart::kLineStatus) & uart::kLsrDataReady) != 0) {
      return door.devices.port.readPort(base + uart::kReceiveBuffer);
    }
  }
  return std::nullopt;
}

void changeMinutesAllowed(DoorContext& door, int by) {
  const int changed =
      std::clamp<int>(door.session.minutesAllowed + by, std::numeric_limits<std::int16_t>::min(),
                      std::numeric_limits<std::int16_t>::max());
  door.session.minutesAllowed = static_cast<std::int16_t>(changed);
  drawStatusLine(door);
}

// What a sysop key does: a result for the poll, or nothing when the poll goes on
// reading the keyboard.
std::optional<int> actOnFunctionKey(DoorContext& door, std::uint8_t scanCode) {
  switch (scanCode) {
    case platform::kScanF1:
      return kSysopChatKey;
    case platform::kScanF3:
      changeMinutesAllowed(door, +1);
      return std::nullopt;
    case platform::kScanF4:
      changeMinutesAllowed(door, -1);
      return std::nullopt;
    case platform::kScanF10:
      door.session.online = false;
      return kNoKey;
    default:
      return std::nullopt;  // a key that means nothing: the poll reads on
  }
}

int readLocalKey(DoorContext& door) {
  for (int read = 0; read < kMostIgnoredKeysPerPoll; ++read) {
    const platform::LocalKey key = door.devices.keyboard.readKey();
    switch (key.kind) {
      case platform::LocalKey::Kind::None:
        return kNoKey;
      case platform::LocalKey::Kind::Character:
        return key.code;
      case platform::LocalKey::Kind::Function:
        if (std::optional<int> result = actOnFunctionKey(door, key.code)) return *result;
        break;
    }
  }
  return kNoKey;
}

// The polls until the next thing that is due: the caller's time running out, and for
// a timed wait the warning and the poll that gives up. `polls` have been made so far.
std::int32_t pollsUntilDue(DoorContext& door, const WaitPolicy& policy, bool timed,
                           std::int32_t polls) {
  std::int32_t due = std::numeric_limits<std::int32_t>::max();
  // During the chat the caller's time is not looked at (see endIfTimeUsedUp), so it is
  // nothing to wake for.
  if (!door.chat.chatActive) {
    const auto untilTimeUp = timeUntilTimeRunsOut(door);
    // Rounded up: the poll that sees the time run out must come after the minute turns.
    const auto ticksUntilTimeUp =
        (untilTimeUp + platform::kPollTick - std::chrono::nanoseconds(1)) / platform::kPollTick;
    due = static_cast<std::int32_t>(
        std::min<std::int64_t>(ticksUntilTimeUp, std::numeric_limits<std::int32_t>::max()));
  }
  if (timed) {
    due = std::min(due, policy.limit + 1 - polls);
    if (policy.warnAt > polls) due = std::min(due, policy.warnAt - polls);
  }
  return std::max<std::int32_t>(due, 1);
}

// Sleeps until something is due or may have come; gives the ticks that passed, at
// least one: each is a poll that would have found nothing.
std::int32_t sleepUntilDue(DoorContext& door, const WaitPolicy& policy, bool timed,
                           std::int32_t polls) {
  const std::int32_t passed =
      door.devices.waiter.waitForInputTicks(pollsUntilDue(door, policy, timed, polls));
  return std::max<std::int32_t>(passed, 1);
}

// The Ctrl-S pause: until a key, the line going offline, or the idle limit. Only a
// remote pause is counted, so a local one waits for ever and never warns.
void holdOutput(DoorContext& door) {
  const WaitPolicy hold{door.session.idleLimit, halfIdleLimit(door.session), false};
  waitForKey(door, hold);
}

// The wait's news is watched by the sleeps for as long as the wait runs.
class NewsWatched {
 public:
  NewsWatched(DoorContext& door, WaitNews* news) : door_(door), watched_(news != nullptr) {
    if (watched_) door_.devices.waiter.setWaitParty(&news->newsSource());
  }
  ~NewsWatched() {
    if (watched_) door_.devices.waiter.setWaitParty(nullptr);
  }
  NewsWatched(const NewsWatched&) = delete;
  NewsWatched& operator=(const NewsWatched&) = delete;

 private:
  DoorContext& door_;
  bool watched_;
};

// F1 outside the chat opens it, if the program installed one.
void openSysopChat(DoorContext& door) {
  if (door.sysopChat && !door.chat.chatActive) door.sysopChat(door);
}

// The sysop's chat, opened by F1 in a wait. Nothing of the wait's news is watched or
// taken meanwhile: a move, a challenge or a hang-up of the other node waits in the link
// until the chat is over, and is acted on then.
void runSysopChat(DoorContext& door, std::optional<NewsWatched>& watched, WaitNews* news) {
  watched.reset();
  openSysopChat(door);
  watched.emplace(door, news);
}

}  // namespace

std::int32_t halfIdleLimit(const DoorSession& session) {
  return (static_cast<std::int32_t>(session.idleLimit) + 1) / 2;
}

int pollKey(DoorContext& door) {
  // Back from a stop (Ctrl-Z): the sysop's terminal was the shell's meanwhile.
  if (door.devices.process.continuedAfterStop()) drawStatusLine(door);
  endIfTimeUsedUp(door);
  checkCarrier(door);
  if (!door.session.online) {
    door.typedAhead.key.reset();
    return kNoKey;
  }
  if (door.typedAhead.key) return *std::exchange(door.typedAhead.key, std::nullopt);
  // The caller's line comes first; a local key waits for a later poll.
  if (!door.session.localMode) {
    std::optional<int> byte = readCallerByte(door);
    if (byte && !door.modes.callerKeysIgnored()) return *byte;
  }
  const int key = readLocalKey(door);
  // A local session whose terminal this very read found gone ends now, not a sleep later.
  if (key == kNoKey && door.session.localMode && door.devices.keyboard.terminalGone()) {
    checkCarrier(door);
  }
  return key;
}

WaitResult waitForKey(DoorContext& door, const WaitPolicy& policy) {
  const bool timed = policy.timedWhenLocal || !door.session.localMode;
  std::int32_t polls = 0;
  std::optional<NewsWatched> watched(std::in_place, door, policy.news);
  for (;;) {
    if (!door.session.online) return {WaitEnd::Offline, kNoKey};
    if (timed && polls > policy.limit) return {WaitEnd::TimedOut, kNoKey};
    if (policy.news != nullptr && policy.news->hasNews()) return {WaitEnd::PartyNews, kNoKey};
    // The ticks slept through count as the polls that would have found nothing.
    if (polls > 0) polls += sleepUntilDue(door, policy, timed, polls) - 1;
    const int key = pollKey(door);
    ++polls;
    if (timed && polls == policy.warnAt) sendText(door, kIdleWarning);
    if (key == kSysopChatKey && !door.chat.chatActive) {
      runSysopChat(door, watched, policy.news);
      continue;
    }
    if (key != kNoKey) return {WaitEnd::Key, key};
    // The poll's read may have found the line closed, which no sleep would end for:
    // the carrier is looked at again first (unless the poll took the line offline).
    if (door.session.online) checkCarrier(door);
  }
}

int idleWait(DoorContext& door, const std::function<void()>& onGiveUp) {
  const WaitPolicy idle{door.session.idleLimit, kNoWarning, true};
  const WaitResult result = waitForKey(door, idle);
  if (result.end == WaitEnd::Key) return result.key;
  onGiveUp();
  return kNoKey;
}

void pauseCheck(DoorContext& door) {
  // A key typed during output is the start of what the caller answers next.
  const int key = pollKey(door);
  if (key == kCtrlS) {
    holdOutput(door);
  } else if (key == kSysopChatKey) {
    openSysopChat(door);
  } else if (key != kNoKey) {
    door.typedAhead.key = key;
  }
}

void pauseCheckDroppingKeys(DoorContext& door) {
  const int key = pollKey(door);
  if (key == kCtrlS) {
    holdOutput(door);
  } else if (key == kSysopChatKey) {
    openSysopChat(door);
  }
}

void dropKeysTypedAhead(DoorContext& door) {
  door.typedAhead.key.reset();
  for (int dropped = 0; dropped < kMostKeysDropped && door.session.online; ++dropped) {
    if (pollKey(door) == kNoKey) return;
  }
}

void pressAnyKey(DoorContext& door) {
  sendText(door, kPressAnyKey);
  // A key typed while the screen went out was typed before the prompt was there to
  // see: it must not skip what the prompt holds on the screen (a game's result).
  dropKeysTypedAhead(door);
  idleWait(door, [] {});
}

void sendBackspace(DoorContext& door) {
  sendText(door, kErase);
}

}  // namespace gax::door
