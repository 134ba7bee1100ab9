#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "door/wait_news.h"
#include "link/link_message.h"
#include "link/presence.h"
#include "platform/link_socket.h"
#include "platform/live_entries.h"

namespace gax::link {

// How long this node waits for the other one.
struct LinkBounds {
  // The challenged caller's time to answer; the challenger waits a little longer.
  std::chrono::seconds answer{30};
  // The longest the other node may take for one move before it counts as gone.
  std::chrono::seconds turn{15 * 60};
};
inline constexpr std::chrono::seconds kAnswerGrace{5};

// What came from the link.
struct LinkNews {
  enum class Kind { Nothing, Challenge, Message, PeerGone, Fault };
  Kind kind = Kind::Nothing;
  LinkMessage message;
  MessageFault fault = MessageFault::None;
};

// This node's place among the nodes in the door: its presence entry, the socket where
// others challenge it, and the one link to another node that it holds at a time (a
// challenge being answered, or a game). A party of the key waits: at the menu it
// watches for a challenge, otherwise for what the other node of the link sends.
class Lobby : public door::WaitNews {
 public:
  Lobby(platform::LinkNetwork& network, platform::LiveEntries& entries,
        std::filesystem::path directory, LinkBounds bounds);
  ~Lobby() override;

  // Starts to listen for challenges; false (with the reason) when it cannot.
  bool open(std::string* whyNot);
  // Who this node's caller is, for the presence entry and the challenges.
  void introduce(std::int16_t node, const std::string& name);
  // The presence entry says what the caller does now (written only on a change).
  void setState(PresenceState state);
  // On the way out: the entry and the socket taken away, the link hung up.
  void leave();
  Presence& presence() { return presence_; }
  const LinkBounds& bounds() const { return bounds_; }

  // Connects to `whom` and sends the challenge; false when nobody is there any more.
  // While the answer is awaited, a challenge of `whom` to this node that crossed this
  // one is settled at once: the node with the higher number (or, on one number, the
  // later name) takes the other's challenge as its news, and the other's stands.
  bool challenge(const PresenceEntry& whom, std::int16_t ownNode, const std::string& ownName);
  // Sends on the link, in the link's game; false when the other side is gone.
  bool send(LinkMessage message);
  // Ends the link (the other node sees it hang up); challenges are listened for again.
  void hangUp();
  bool linked() const { return channel_ != nullptr; }

  // Looks at the link, and while it is held, answers every other challenger that this
  // node is busy.
  bool hasNews() override;
  platform::wait::WaitParty& newsSource() override;
  // A party of every wait, whatever it waits for: while this node's caller is neither at
  // the menu nor waiting for an answer (reading, paging the sysop, in a game, answering
  // another challenge), every challenger is told at once that the caller is busy, and
  // nothing of it reaches the caller. It makes no wait end sooner for the caller: a key
  // or output wait that it wakes goes back to sleep, a timed pause (a page step, the
  // second after a form feed) comes back to look before its end, and while a link is
  // held (whose own waits watch the listener too) it looks only before each sleep.
  platform::wait::WaitParty& turnAway() { return turnAway_; }
  // The news that hasNews() found, or Nothing; the next look starts afresh.
  LinkNews takeNews();

 private:
  // What the waits watch: the link and the listener, either of which may be missing.
  // The wait's one party for news has two sides, so the listener takes the second.
  class Sources final : public platform::wait::WaitParty {
   public:
    explicit Sources(Lobby& lobby) : lobby_(lobby) {}
    platform::wait::Need prepareForWait(platform::wait::Purpose purpose,
                                        platform::wait::TimePoint now) override;
    // One outcome for both sides: each looks again after a wait that may have seen it.
    void told(platform::wait::Outcome outcome) override;

   private:
    Lobby& lobby_;
  };

  // Told apart by the one thing each answers: the caller's news, or nothing but busy.
  class TurnAway final : public platform::wait::WaitParty {
   public:
    explicit TurnAway(Lobby& lobby) : lobby_(lobby) {}
    platform::wait::Need prepareForWait(platform::wait::Purpose purpose,
                                        platform::wait::TimePoint now) override;
    void told(platform::wait::Outcome outcome) override;

   private:
    Lobby& lobby_;
    // A wait that a challenger wakes between two ticks of the key poll counts one poll
    // too many: after a challenger the party only comes back on the poll's own times for
    // a while, so that a flood of them cannot run the caller's idle limit down.
    bool challengerCame_ = false;
    platform::wait::TimePoint onlyLookUntil_{};
  };

  // One connection from the listener: nothing when none is waiting; with no challenge
  // when it brought anything else, or its challenger gave up before this node looked.
  struct Accepted {
    std::unique_ptr<platform::LinkChannel> channel;
    std::optional<LinkMessage> challenge;
  };
  std::optional<Accepted> acceptOne();
  bool turnsChallengersAway() const;
  // True when there was anyone to answer (or to drop).
  bool answerEveryChallengerBusy();
  void lookForChallenge();
  void lookAtLink();
  void lookAtOtherChallengers();
  bool crosses(const LinkMessage& challenge) const;
  std::weak_ordering orderAgainst(const LinkMessage& challenge) const;
  void takeChallenge(std::unique_ptr<platform::LinkChannel> incoming, LinkMessage challenge);

  platform::LinkNetwork& network_;
  Presence presence_;
  std::filesystem::path directory_;
  LinkBounds bounds_;
  std::unique_ptr<platform::LinkListener> listener_;
  std::unique_ptr<platform::LinkChannel> channel_;
  std::uint64_t game_ = 0;
  LinkNews news_;
  std::int16_t ownNode_ = 0;
  std::string ownName_;
  std::optional<PresenceState> announced_;
  // What the caller does, as last set (whether or not the entry could be written).
  PresenceState state_ = PresenceState::Menu;
  // Whom this node's challenge awaits an answer from, and their own challenge to this
  // node when it crossed this one and this one stands: held open, unanswered, until the
  // answer comes, so that the other node sees this one's challenge rather than a hang-up.
  std::optional<PresenceEntry> challenged_;
  std::unique_ptr<platform::LinkChannel> crossing_;
  Sources sources_{*this};
  TurnAway turnAway_{*this};
};

// The bounds, from the environment's GAX_LINK_ANSWER_SECONDS and GAX_LINK_TURN_SECONDS
// (either may be null); a value that is not a whole number of seconds in range is ignored.
LinkBounds boundsFrom(const char* answerSeconds, const char* turnSeconds);

// Where a node's link socket is, beside its presence entry.
std::filesystem::path socketPath(const std::filesystem::path& directory, const std::string& owner);

}  // namespace gax::link
