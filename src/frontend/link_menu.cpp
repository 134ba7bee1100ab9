#include "frontend/link_menu.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "door/drop_text.h"
#include "door/end_program.h"
#include "door/key_input.h"
#include "door/output.h"
#include "door/text_display.h"
#include "door/upper_case.h"
#include "frontend/score_recording.h"
#include "game/linked_game.h"
#include "platform/keyboard.h"

namespace gax::frontend {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kYesKey = 'Y';
constexpr char kNoKey = 'N';
constexpr char kFirstChoice = '1';
// Up to this many callers one key picks one; with more the number is typed in full.
constexpr std::size_t kMostByKey = 9;
constexpr std::size_t kNameWidth = 24;

// For display only, and made printable before it is cut to the width, as the name comes from
// another node. The game itself gets the name uncut.
std::string shownName(const std::string& name) {
  return door::shortenedText(door::printableText(name), kNameWidth);
}

std::string nodeText(std::int16_t node) {
  return node > 0 ? " (node " + std::to_string(node) + ")" : "";
}

// Ticks from now to `deadline`, at least one.
std::int32_t ticksUntil(door::DoorContext& door, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - door.devices.clock.monotonicNow());
  // The division drops a part of a tick: 2.5 ticks left give 2, while 0.4 gives 0 and is raised to
  // 1, as is a deadline already past.
  return static_cast<std::int32_t>(std::max<std::int64_t>(left / platform::kPollTick, 1));
}

[[noreturn]] void hangUpOnCaller(door::DoorContext& door) {
  door::setDtr(door, false);
  door::endProgram(door);
}

// The game once both callers agreed, recorded as any other game.
void playLinked(door::DoorContext& door, link::Lobby& lobby, game::Side ownSide,
                const std::string& opponent) {
  lobby.setState(link::PresenceState::Game);
  const game::LinkedGameOutcome outcome = game::playLinkedGame(door, lobby, {ownSide, opponent});
  if (outcome.worthRecording()) {
    // The counts are those of this node's own caller first. The last value differs between the two
    // nodes: true for the challenged side, false for the challenger.
    recordResult(door, {outcome.finalCount, outcome.opponentCount, game::OpponentKind::Caller,
                        ownSide == game::kOpponent});
  } else {
    door::pressAnyKey(door);
  }
}

// How the wait for Y or N can end. The first three are each told to the challenger; Withdrawn is
// not, as the challenger has given up the challenge.
enum class Reply { Yes, No, NoAnswer, Withdrawn };

// The challenged caller's key: Y or N, until the bound; the challenger hanging up
// withdraws the challenge.
Reply readReply(door::DoorContext& door, link::Lobby& lobby) {
  // Set once, before the loop, so that typing other keys does not win more time: each pass waits
  // only for what is left.
  const auto deadline = door.devices.clock.monotonicNow() + lobby.bounds().answer;
  for (;;) {
    const door::WaitPolicy policy{ticksUntil(door, deadline), door::kNoWarning, true, &lobby};
    const door::WaitResult result = door::waitForKey(door, policy);
    switch (result.end) {
      case door::WaitEnd::PartyNews:
        lobby.takeNews();  // whatever it is, the challenge does not stand
        return Reply::Withdrawn;
      case door::WaitEnd::TimedOut:
        return Reply::NoAnswer;
      case door::WaitEnd::Offline:
        // Does not return, so control cannot fall through into the Key case.
        hangUpOnCaller(door);
      case door::WaitEnd::Key:
        break;
    }
    const int key = door::upperCaseKey(result.key);
    if (key == kYesKey) return Reply::Yes;
    if (key == kNoKey) return Reply::No;
  }
}

void sendAnswer(link::Lobby& lobby, link::AnswerKind answer) {
  link::LinkMessage message;
  message.kind = link::MessageKind::Answer;
  message.answer = answer;
  lobby.send(message);
}

// The challenger's wait for the answer: the news that ends it, or Nothing after the bound.
link::LinkNews awaitAnswer(door::DoorContext& door, link::Lobby& lobby) {
  // Longer than the challenged caller's own bound by the grace time, so that an answer given at
  // the last moment, or the word that none came, can still arrive.
  const auto deadline =
      door.devices.clock.monotonicNow() + lobby.bounds().answer + link::kAnswerGrace;
  for (;;) {
    const door::WaitPolicy policy{ticksUntil(door, deadline), door::kNoWarning, true, &lobby};
    const door::WaitResult result = door::waitForKey(door, policy);
    if (result.end == door::WaitEnd::PartyNews) return lobby.takeNews();
    if (result.end == door::WaitEnd::TimedOut) return {};
    if (result.end == door::WaitEnd::Offline) hangUpOnCaller(door);
    // Keys typed meanwhile answer nothing.
  }
}

// A key of the pick, or kNoKey when the caller sends nothing for the idle limit. A
// challenge that comes meanwhile waits: if it is from the caller picked, the two
// challenges cross, and the wait for the answer settles them.
int pickKey(door::DoorContext& door) {
  return door::idleWait(door, [] {});
}

// Up to nine callers: one key picks one, as the prompt says.
std::optional<std::size_t> pickByKey(door::DoorContext& door, std::size_t offered) {
  door::sendText(door,
                 "Challenge which one (1-" + std::to_string(offered) + ", any other key: none)? ");
  const int key = pickKey(door);
  if (key == door::kNoKey) return std::nullopt;
  door::sendText(
      door, std::string(1, static_cast<char>(door::upperCaseKey(key))) + std::string(kLineEnd));
  const int index = key - kFirstChoice;
  if (index < 0 || static_cast<std::size_t>(index) >= offered) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// More than nine: the number in full, ended by Enter; any other key picks none.
std::optional<std::size_t> pickByNumber(door::DoorContext& door, std::size_t offered) {
  door::sendText(door, "Challenge which one (1-" + std::to_string(offered) +
                           ", then Enter; any other key: none)? ");
  const std::size_t mostDigits = std::to_string(offered).size();
  std::string digits;
  for (;;) {
    const int key = pickKey(door);
    if (key == door::kNoKey) return std::nullopt;
    if (key == platform::kBackspaceKey) {
      if (!digits.empty()) {
        digits.pop_back();
        door::sendBackspace(door);
      }
      continue;
    }
    if (key >= '0' && key <= '9' && digits.size() < mostDigits) {
      digits += static_cast<char>(key);
      door::sendText(door, digits.substr(digits.size() - 1));
      continue;
    }
    door::sendText(door, kLineEnd);
    if (key != platform::kEnterKey || digits.empty()) return std::nullopt;
    const std::size_t number = std::stoul(digits);
    if (number < 1 || number > offered) return std::nullopt;
    return number - 1;
  }
}

// Which of `offered` the caller picks, or nothing.
const link::PresenceEntry* pickOpponent(door::DoorContext& door,
                                        const std::vector<link::PresenceEntry>& offered) {
  door::sendLine(door, "Callers at the menu on other nodes:");
  for (std::size_t index = 0; index < offered.size(); ++index) {
    door::sendLine(door, "  " + std::to_string(index + 1) + ". " + shownName(offered[index].name) +
                             nodeText(offered[index].node));
  }
  const std::optional<std::size_t> picked = offered.size() <= kMostByKey
                                                ? pickByKey(door, offered.size())
                                                : pickByNumber(door, offered.size());
  if (!picked) return nullptr;
  return &offered[*picked];
}

std::string answerNotice(const link::LinkNews& news, const std::string& name) {
  if (news.kind == link::LinkNews::Kind::Message &&
      news.message.kind == link::MessageKind::Answer) {
    if (news.message.answer == link::AnswerKind::Declined) return name + " declined.";
    if (news.message.answer == link::AnswerKind::NoAnswer) return name + " did not answer.";
    if (news.message.answer == link::AnswerKind::Busy) return name + " is busy just now.";
  }
  if (news.kind == link::LinkNews::Kind::Nothing) return name + " did not answer.";
  if (news.kind == link::LinkNews::Kind::PeerGone) return name + " has left.";
  return "The link to " + name + " failed.";
}

}  // namespace

void challengeCaller(door::DoorContext& door, link::Lobby& lobby) {
  const std::vector<link::PresenceEntry> offered = lobby.presence().othersAtMenu();
  if (offered.empty()) {
    door::sendLine(door, "Nobody is at the menu on another node just now.");
    door::pressAnyKey(door);
    return;
  }
  const link::PresenceEntry* whom = pickOpponent(door, offered);
  if (whom == nullptr) return;
  const std::string name = shownName(whom->name);
  // Nobody else should challenge this caller meanwhile.
  lobby.setState(link::PresenceState::Waiting);
  if (!lobby.challenge(*whom, door.session.nodeNumber, door.session.userName)) {
    lobby.setState(link::PresenceState::Menu);
    door::sendLine(door, name + " is no longer there.");
    door::pressAnyKey(door);
    return;
  }
  door::sendText(door, "Waiting for " + name + " to answer... ");
  const link::LinkNews news = awaitAnswer(door, lobby);
  door::sendLine(door, "");
  if (news.kind == link::LinkNews::Kind::Challenge) {
    // The two callers challenged each other, and the other's challenge stands: it is
    // what this caller asked for, so it is taken without a question.
    sendAnswer(lobby, link::AnswerKind::Accepted);
    playLinked(door, lobby, game::kOpponent, news.message.name);
    return;
  }
  if (news.kind == link::LinkNews::Kind::Message &&
      news.message.kind == link::MessageKind::Answer &&
      news.message.answer == link::AnswerKind::Accepted) {
    playLinked(door, lobby, game::kCaller, whom->name);
    return;
  }
  lobby.hangUp();
  door::sendLine(door, answerNotice(news, name));
  door::pressAnyKey(door);
}

bool answerChallenge(door::DoorContext& door, link::Lobby& lobby) {
  const link::LinkNews news = lobby.takeNews();
  if (news.kind != link::LinkNews::Kind::Challenge) {
    lobby.hangUp();
    return false;
  }
  const std::string name = shownName(news.message.name);
  lobby.setState(link::PresenceState::Answering);
  door::sendText(door, kLineEnd);
  door::sendLine(door, name + nodeText(news.message.node) + " challenges you to a game of GAX!");
  door::sendText(door, "Play " + name + " now (Y/N)? ");
  switch (readReply(door, lobby)) {
    case Reply::Yes:
      door::sendText(door, "Y" + std::string(kLineEnd));
      sendAnswer(lobby, link::AnswerKind::Accepted);
      playLinked(door, lobby, game::kOpponent, news.message.name);
      return true;
    case Reply::No:
      door::sendText(door, "N" + std::string(kLineEnd));
      sendAnswer(lobby, link::AnswerKind::Declined);
      door::sendLine(door, "Challenge declined.");
      break;
    case Reply::NoAnswer:
      sendAnswer(lobby, link::AnswerKind::NoAnswer);
      door::sendText(door, kLineEnd);
      door::sendLine(door, "No answer: challenge declined.");
      break;
    case Reply::Withdrawn:
      door::sendText(door, kLineEnd);
      door::sendLine(door, name + " withdrew the challenge.");
      break;
  }
  lobby.hangUp();
  lobby.setState(link::PresenceState::Menu);
  return false;
}

}  // namespace gax::frontend
