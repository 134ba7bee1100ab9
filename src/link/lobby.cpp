#include "link/lobby.h"

#include <compare>
#include <utility>

#include "door/drop_text.h"
#include "platform/text/printable_text.h"

namespace gax::link {

namespace {

constexpr std::string_view kSocketSuffix = ".sock";
// Connections looked at in one look at the listener: a flood of them cannot hold the node.
constexpr int kAcceptsPerLook = 4;
// How soon a challenger of a caller in a timed pause hears that the caller is busy.
constexpr std::chrono::milliseconds kLookDuringPauses{100};
// How long after a challenger the party looks only then, rather than wake on the next.
constexpr std::chrono::seconds kOnlyLookAfterChallenger{1};

constexpr long kDecimalBase = 10;
constexpr long kLongestAnswer = 3600;
constexpr long kLongestTurn = 24 * 3600;

std::optional<std::chrono::seconds> secondsFrom(const char* text, long longest) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * kDecimalBase + (*c - '0');
    // Tested after each digit, so a long run of digits is refused before the value can overflow:
    // with a limit of 3600, "99999" stops at 9999.
    if (value > longest) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return std::chrono::seconds(value);
}

}  // namespace

// A setting that is missing, zero, too large or not a number leaves the default of LinkBounds in
// place.
LinkBounds boundsFrom(const char* answerSeconds, const char* turnSeconds) {
  LinkBounds bounds;
  if (auto answer = secondsFrom(answerSeconds, kLongestAnswer)) bounds.answer = *answer;
  if (auto turn = secondsFrom(turnSeconds, kLongestTurn)) bounds.turn = *turn;
  return bounds;
}

// open listens on the path made from its own name and challenge connects to the one made from the
// other's owner name, so both must build it here.
std::filesystem::path socketPath(const std::filesystem::path& directory, const std::string& owner) {
  return directory / (owner + std::string(kSocketSuffix));
}

Lobby::Lobby(platform::LinkNetwork& network, platform::LiveEntries& entries,
             std::filesystem::path directory, LinkBounds bounds)
    : network_(network), presence_(entries), directory_(std::move(directory)), bounds_(bounds) {}

Lobby::~Lobby() = default;

bool Lobby::open(std::string* whyNot) {
  listener_ = network_.listen(socketPath(directory_, presence_.ownName()), whyNot);
  return listener_ != nullptr;
}

// Announces nothing itself; call it before setState, which passes the node and name on.
void Lobby::introduce(std::int16_t node, const std::string& name) {
  ownNode_ = node;
  ownName_ = name;
}

void Lobby::setState(PresenceState state) {
  state_ = state;
  if (announced_ == state) return;
  if (presence_.announce(ownNode_, ownName_, state)) announced_ = state;
}

void Lobby::leave() {
  hangUp();
  listener_.reset();
  presence_.withdraw();
  // Forgotten so that a later setState announces even the same state anew.
  announced_.reset();
}

bool Lobby::challenge(const PresenceEntry& whom, std::int16_t ownNode, const std::string& ownName) {
  hangUp();
  channel_ = network_.connect(socketPath(directory_, whom.owner));
  if (channel_ == nullptr) return false;
  game_ = network_.freshGameId();
  challenged_ = whom;
  LinkMessage challenge;
  challenge.kind = MessageKind::Challenge;
  challenge.node = ownNode;
  challenge.name = ownName.substr(0, kLinkNameLimit);
  if (!send(challenge)) {
    hangUp();
    return false;
  }
  return true;
}

// Stamps the current game id on its own copy of the message, so callers need not set it.
bool Lobby::send(LinkMessage message) {
  if (channel_ == nullptr) return false;
  message.game = game_;
  return channel_->send(encodeMessage(message));
}

void Lobby::hangUp() {
  channel_.reset();
  crossing_.reset();
  challenged_.reset();
  game_ = 0;
  news_ = {};
}

bool Lobby::hasNews() {
  if (news_.kind == LinkNews::Kind::Nothing) {
    if (channel_ != nullptr) {
      lookAtLink();
      if (news_.kind == LinkNews::Kind::Nothing && listener_ != nullptr) lookAtOtherChallengers();
    } else if (listener_ != nullptr) {
      lookForChallenge();
    }
  }
  return news_.kind != LinkNews::Kind::Nothing;
}

void Lobby::lookAtLink() {
  std::string bytes;
  switch (channel_->receive(bytes)) {
    case platform::LinkReceive::Nothing:
      return;
    case platform::LinkReceive::Gone:
      news_.kind = LinkNews::Kind::PeerGone;
      return;
    case platform::LinkReceive::Oversized:
      news_.kind = LinkNews::Kind::Fault;
      news_.fault = MessageFault::Oversized;
      return;
    case platform::LinkReceive::Message:
      break;
  }
  CheckedMessage checked = checkMessage(bytes, game_);
  if (checked.fault != MessageFault::None) {
    news_.kind = LinkNews::Kind::Fault;
    news_.fault = checked.fault;
    return;
  }
  news_.kind = LinkNews::Kind::Message;
  news_.message = std::move(checked.message);
  // The answer settles the challenge: a crossing one held meanwhile is let go.
  if (news_.message.kind == MessageKind::Answer) {
    challenged_.reset();
    crossing_.reset();
  }
}

namespace {

// The challenger is told at once that this node's caller does something else.
void answerBusy(platform::LinkChannel& incoming, std::uint64_t game) {
  LinkMessage busy;
  busy.kind = MessageKind::Answer;
  busy.answer = AnswerKind::Busy;
  busy.game = game;
  incoming.send(encodeMessage(busy));
}

}  // namespace

bool Lobby::crosses(const LinkMessage& challenge) const {
  return challenged_ && challenge.node == challenged_->node &&
         platform::text::printableText(challenge.name) == challenged_->name;
}

// This node against the challenger: node numbers first, then names. Both nodes of a
// crossing reach the same order, so exactly one of them takes the other's challenge.
std::weak_ordering Lobby::orderAgainst(const LinkMessage& challenge) const {
  if (challenge.node != ownNode_) return ownNode_ <=> challenge.node;
  return platform::text::printableText(ownName_) <=> platform::text::printableText(challenge.name);
}

std::optional<Lobby::Accepted> Lobby::acceptOne() {
  std::string first;
  std::unique_ptr<platform::LinkChannel> incoming = listener_->accept(first);
  if (incoming == nullptr) return std::nullopt;
  Accepted accepted{std::move(incoming), std::nullopt};
  CheckedMessage checked = checkMessage(first, 0, true);
  // Anything but a challenge is not worth the caller's attention; nor is a challenger
  // who gave up before this node came to look.
  if (checked.fault == MessageFault::None && checked.message.kind == MessageKind::Challenge &&
      !accepted.channel->peerGone()) {
    accepted.challenge = std::move(checked.message);
  }
  return accepted;
}

void Lobby::lookAtOtherChallengers() {
  for (int look = 0; look < kAcceptsPerLook; ++look) {
    std::optional<Accepted> accepted = acceptOne();
    if (!accepted) return;
    if (!accepted->challenge) continue;
    LinkMessage& challenge = *accepted->challenge;
    const std::weak_ordering order =
        crosses(challenge) ? orderAgainst(challenge) : std::weak_ordering::equivalent;
    if (order > 0) {
      takeChallenge(std::move(accepted->channel), std::move(challenge));
      return;
    }
    if (order < 0) {
      crossing_ = std::move(accepted->channel);
      continue;
    }
    // Anyone else, or a crossing that no order settles: told at once.
    answerBusy(*accepted->channel, challenge.game);
  }
}

// At the menu a challenge is the caller's to answer, and while the caller waits for an
// answer one that crosses theirs must be settled; anywhere else the caller is busy.
bool Lobby::turnsChallengersAway() const {
  return listener_ != nullptr && state_ != PresenceState::Menu && state_ != PresenceState::Waiting;
}

bool Lobby::answerEveryChallengerBusy() {
  bool anyone = false;
  for (int look = 0; look < kAcceptsPerLook; ++look) {
    std::optional<Accepted> accepted = acceptOne();
    if (!accepted) return anyone;
    anyone = true;
    if (accepted->challenge) answerBusy(*accepted->channel, accepted->challenge->game);
  }
  return anyone;
}

void Lobby::takeChallenge(std::unique_ptr<platform::LinkChannel> incoming, LinkMessage challenge) {
  crossing_.reset();
  challenged_.reset();
  channel_ = std::move(incoming);
  game_ = challenge.game;
  news_.kind = LinkNews::Kind::Challenge;
  news_.message = std::move(challenge);
}

void Lobby::lookForChallenge() {
  for (int look = 0; look < kAcceptsPerLook; ++look) {
    std::optional<Accepted> accepted = acceptOne();
    if (!accepted) return;
    if (!accepted->challenge) continue;
    takeChallenge(std::move(accepted->channel), std::move(*accepted->challenge));
    return;
  }
}

platform::wait::WaitParty& Lobby::newsSource() {
  return sources_;
}

platform::wait::Need Lobby::Sources::prepareForWait(platform::wait::Purpose purpose,
                                                    platform::wait::TimePoint now) {
  platform::wait::Need need;
  if (lobby_.channel_ != nullptr) need = lobby_.channel_->waitParty().prepareForWait(purpose, now);
  if (lobby_.listener_ == nullptr) return need;
  const platform::wait::Need listening = lobby_.listener_->waitParty().prepareForWait(purpose, now);
  if (lobby_.channel_ == nullptr) return listening;
  need.readyNow = need.readyNow || listening.readyNow;
  need.outputDescriptor = listening.descriptor;
  need.outputEvents = listening.events;
  need.lookAgainBy = listening.lookAgainBy;
  return need;
}

void Lobby::Sources::told(platform::wait::Outcome outcome) {
  if (lobby_.channel_ != nullptr) lobby_.channel_->waitParty().told(outcome);
  if (lobby_.listener_ != nullptr) lobby_.listener_->waitParty().told(outcome);
}

platform::wait::Need Lobby::TurnAway::prepareForWait(platform::wait::Purpose purpose,
                                                     platform::wait::TimePoint now) {
  if (!lobby_.turnsChallengersAway()) return {};
  if (lobby_.answerEveryChallengerBusy() || std::exchange(challengerCame_, false)) {
    onlyLookUntil_ = now + kOnlyLookAfterChallenger;
  }
  // A timed pause (a page step, the second after a screen's form feed) that the
  // listener woke would end early: there the party only comes back to look, which ends
  // no pause before its time, and so it does for a while after a challenger.
  if (purpose == platform::wait::Purpose::Other || now < onlyLookUntil_) {
    return {.lookAgainBy = now + kLookDuringPauses};
  }
  // The listener's descriptor also wakes for bytes on a link it once handed over, which
  // nobody reads in the waits that do not watch the link: with a link held it would wake
  // such a wait again and again. The link's own waits look at the listener meanwhile.
  if (lobby_.channel_ != nullptr) return {};
  // The listener as a wait for input watches it, also while the caller's output waits.
  return lobby_.listener_->waitParty().prepareForWait(platform::wait::Purpose::Input, now);
}

void Lobby::TurnAway::told(platform::wait::Outcome outcome) {
  if (outcome == platform::wait::Outcome::Ready && lobby_.turnsChallengersAway()) {
    // Someone connected or spoke, whether or not there is yet anyone to answer.
    challengerCame_ = true;
    lobby_.answerEveryChallengerBusy();
  }
}

LinkNews Lobby::takeNews() {
  // Puts empty news back, which lets hasNews look again.
  return std::exchange(news_, LinkNews{});
}

}  // namespace gax::link
