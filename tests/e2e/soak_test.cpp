// Many nodes of one board at once, for a while: eight real gax processes in one door
// directory, half of them with -LINK, each with a caller typing at random (on those,
// challenging and answering callers on the other linked nodes too) and a sysop pressing keys at
// random, and callers hanging up at random moments. Every session must end by itself, soon after
// its caller has gone, the score file must hold every game that ended, once, and no node may leave
// its presence entry behind. Most callers on the linked nodes (always the first on each)
// come to play each other: on two of them they challenge, on the other two they wait at
// the menu to be challenged, and once a challenge is taken the two play random legal
// moves until the game ends, one quits or one hangs up. Every such game must end on both
// nodes (the second soon after the first: the link tells it at once), be recorded on
// each as any other game, and at least one must be played to its result on both.
//
// The length comes from GAX_SOAK_SECONDS (a short run by default, for every test run;
// `make soak` runs it for minutes). GAX_SOAK_DUMP names a prefix for files that keep the
// whole sysop's screen of a session that failed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/gax_run_support.h"
#include "e2e/pty_support.h"
#include "e2e/soak_linked_games_support.h"
#include "e2e/soak_support.h"
#include "e2e/vt_screen_support.h"

namespace gax::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 8;
// The nodes whose callers may play each other; the others' menus are as without -LINK.
constexpr int kLinkedNodes = kNodes / 2;
constexpr std::chrono::seconds kDefaultSoak{20};
// How long a process may run on once its caller has hung up.
constexpr std::chrono::seconds kEndAfterHangUp{2};
constexpr std::chrono::milliseconds kLoopStep{10};
// How long the door may take to open its caller's line, on a loaded machine.
constexpr std::chrono::seconds kLineOpenedWithin{5};
// No new session starts this close to the end: one that starts while the drain closes
// every other caller's pty at once has been seen to find its own pty's path gone
// (ENOENT from the door's open) on a loaded machine, which is the harness's race and
// not the door's. Each session then has its line open before the drain begins.
constexpr std::chrono::seconds kNoNewSessionBeforeEnd{3};
// A session's caller hangs up after this long at the most (and at the least).
constexpr int kShortestCallMs = 500;
constexpr int kLongestCallMs = 15000;
// A caller who came to play someone on another node stays at least this long.
constexpr int kShortestLinkedCallMs = 8000;
// How often each side acts: one key on average every this many loop steps.
constexpr int kCallerKeyEvery = 4;
constexpr int kSysopKeyEvery = 150;
// A challenge unanswered soon is a no: a challenger does not spend the call waiting.
const std::string kAnswerSeconds = "3";
// How long a caller who asked whom to challenge waits for the list at most: on a slow
// line it takes a while to come.
constexpr std::chrono::milliseconds kReadingTheList{5000};
constexpr std::string_view kNobodyThere = "Nobody is at the menu";
constexpr std::string_view kPickQuestion = "Challenge which one";
constexpr std::string_view kMenuPrompt = "mins]: ";
// How long a challenger waits for the answer at least, keys still.
constexpr std::chrono::milliseconds kAwaitingTheAnswer{4000};
// How long a caller who waits for a friend sits at the menu.
constexpr std::chrono::milliseconds kWaitingForAFriend{6000};
// A menu with nothing more on the line for this long has read every key typed before it:
// the next key is the menu's.
constexpr std::chrono::milliseconds kMenuSettled{300};
// A screen that asks nothing known is surely all there by then (the door pauses after
// clearing the screen): Enter goes on from it.
constexpr std::chrono::milliseconds kOtherScreenRead{2000};
// On a linked node, one call in this many types at random; the others come to play a
// caller on another node: on the first half of the linked nodes as the one who
// challenges, on the other half as the one who waits at the menu to be challenged.
constexpr int kTypesAtRandomEvery = 4;
// One linked game in this many, a caller who came to play leaves it on purpose, this
// long after it began: the other node must see the opponent gone.
constexpr int kLeavesOnPurposeEvery = 6;
constexpr int kLeavesAfterShortestMs = 500;
constexpr int kLeavesAfterLongestMs = 4000;
constexpr std::string_view kListHeading = "Callers at the menu on other nodes:";
// The key that picks none of the callers offered.
constexpr std::string_view kPickNone = "N";
// What gets a caller who came to play past a notice that waits for any key.
constexpr std::string_view kAnyKey = "\r";
// A move typed that the board does not show made by then is typed again.
constexpr std::chrono::milliseconds kMoveTypedAgainAfter{1000};
// In a linked game, one turn in this many the caller quits rather than moves.
constexpr int kLinkedQuitEvery = 40;
// What the soak keeps of a caller's line to read notices that come in pieces.
constexpr std::size_t kCallerTailKept = 2048;
constexpr std::string_view kChallengeQuestion = "(Y/N)? ";
// One challenged caller in this many who came to play says no all the same.
constexpr int kRefusalEvery = 4;
// The challenger's line while the node waits for the answer.
constexpr std::string_view kAwaitingAnswerLine = " to answer... ";
constexpr std::string_view kChallengeWithdrawn = "withdrew the challenge.";
constexpr std::string_view kOwnMoveSent = "Waiting for ";
constexpr std::string_view kChallengeNotice = " challenges you to a game";
// A sysop's key during a game between callers may be a row of the caller's move (the
// local keyboard types for the caller too): a move prompt that the caller's line has
// left so for this long is begun again with R.
constexpr std::chrono::milliseconds kPromptStaleAfter{1500};
constexpr std::string_view kRestartMove = "R";
constexpr std::string_view kMovePromptText = "- Your Move? [";
// While the sysop chats with the caller the game waits, link and all. A chat begun
// just before a game between callers may run into it.
constexpr std::string_view kChatBegins = "Chat Mode Activated.";
constexpr std::string_view kChatEnds = "Chat Mode Terminated.";

std::chrono::seconds soakLength() {
  if (const char* text = std::getenv("GAX_SOAK_SECONDS")) {
    const int seconds = std::atoi(text);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return kDefaultSoak;
}

// This session's side of a game with a caller on another node.
struct LinkedPart {
  // The game's first screen may have come before the soak knew of the game.
  LinkedPart(std::size_t game, LinkedSide side)
      : game(game), side(side), lastBytesAt(Clock::now()) {}
  std::size_t game = 0;
  LinkedSide side = LinkedSide::Challenger;
  std::string bytes;  // the caller's line since the game began
  std::optional<Clock::time_point> moveTypedAt;
  bool leavesOnPurpose = false;
  Clock::time_point lastBytesAt;  // when the caller's line last brought any
};

// What a caller came for: to type at random, or to play a caller on another node.
enum class Role { Random, Challenger, Waiter };

// One session on one node: the program, its terminal (the sysop's) and the caller's pty.
struct Session {
  int node = 0;
  int number = 0;  // counted over the whole soak, for messages
  std::unique_ptr<PtyMaster> sysop;
  std::unique_ptr<PtyMaster> caller;
  std::unique_ptr<ChildProcess> process;
  std::string sysopBytes;
  // The caller hangs up this long after the door first spoke on the line: before that the
  // door may not have opened it yet, and a caller gone then is a line that is not there.
  std::chrono::milliseconds callLength{};
  std::optional<Clock::time_point> hangUpAt;
  std::optional<Clock::time_point> hungUpAt;    // when the caller's line was closed
  std::optional<Clock::time_point> quietUntil;  // the caller reads the screen till then
  std::optional<ChildStatus> status;
  // The caller's terminal, for the board of a linked game.
  std::unique_ptr<VtScreen> callerScreen = std::make_unique<VtScreen>(TerminalKind::BbsAnsi);
  std::string callerTail;                         // the end of what came on the caller's line
  std::optional<Clock::time_point> challengedAt;  // when this caller picked whom to challenge
  bool answeredYes = false;                       // to a challenge, not yet echoed
  std::optional<LinkedPart> linked;
  Role role = Role::Random;
  // When the caller's line last brought anything.
  std::optional<Clock::time_point> lastBytesAt;
  Clock::time_point startedAt = Clock::now();
  // When a challenge from another node was last announced on this caller's line.
  std::optional<Clock::time_point> challengeNoticeAt;
};

class Soak {
 public:
  explicit Soak(std::uint32_t seed) : random_(seed) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gax-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
  }
  ~Soak() {
    sessions_.clear();
    if (!directory_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

  bool ready() const { return !directory_.empty(); }
  const std::vector<std::string>& faults() const { return faults_; }
  int sessionsRun() const { return sessionsStarted_; }
  int gamesEnded() const {
    int total = 0;
    for (const auto& [node, games] : gamesEnded_) total += games;
    return total;
  }
  int gamesRecorded() const { return gamesRecorded_; }
  int linkedGames() const { return linkedGames_; }
  int linkedGamesBegun() const { return ledger_.begun(); }
  // Each game between callers and how it ended, and the screens of those still played
  // when the soak ended.
  std::string linkedSummary() const { return ledger_.summary() + stillPlaying_; }
  int linkedGamesPlayedOnBoth() const { return ledger_.playedOnBoth(); }
  int linkedGamesEndedOnBoth() const { return ledger_.endedOnBoth(); }

  void run(std::chrono::seconds length) {
    const auto until = Clock::now() + length;
    for (int node = 0; node < kNodes; ++node) startSession(node);
    while (Clock::now() < until) step(/*startNew=*/Clock::now() + kNoNewSessionBeforeEnd < until);
    // What a game between callers still running looks like to each of them.
    for (auto& session : sessions_) {
      if (!session || !session->linked) continue;
      stillPlaying_ += describe(*session) + " in linked game " +
                       std::to_string(session->linked->game + 1) + ":\n" +
                       session->callerScreen->dump() + "\n";
    }
    // Every caller hangs up now, or as soon as the door has opened their line.
    for (auto& session : sessions_) {
      if (session && session->hangUpAt) session->hangUpAt = Clock::now();
    }
    stopping_ = true;
    const auto drainUntil = Clock::now() + kLineOpenedWithin + kEndAfterHangUp;
    // A caller who hung up just before the drain's end still gives the door its time to
    // end: after that, drive() counts the session that runs on as a fault.
    while (anyRunning() && (Clock::now() < drainUntil || anyWithinItsEndAfterHangUp())) {
      step(/*startNew=*/false);
    }
    for (auto& session : sessions_) {
      if (!session) continue;
      if (!session->status && !session->hungUpAt) {
        faults_.push_back(describe(*session) + " never spoke on its caller's line in " +
                          std::to_string(kLineOpenedWithin.count()) + " s");
      }
      finish(*session);
    }
  }

  // The score file after the soak: whole records, each caller once, every game counted.
  void checkScoreFile() {
    std::ifstream in(directory_ / "gaxscore.dat", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() % kScoreRecordSize != 0) {
      faults_.push_back("the score file is " + std::to_string(bytes.size()) +
                        " bytes, not whole records");
    }
    std::set<std::string> names;
    std::set<std::int32_t> numbers;
    std::map<int, std::int32_t> gamesByNode;
    for (const SoakScoreRecord& record : readScoreRecords(bytes)) {
      if (!names.insert(record.name).second) faults_.push_back("two records for " + record.name);
      if (!numbers.insert(record.userNumber).second) {
        faults_.push_back("two records with user number " + std::to_string(record.userNumber));
      }
      const int node = nodeOfCaller(record.name);
      if (node < 0) {
        faults_.push_back("a record of nobody who called: \"" + record.name + "\"");
      } else {
        gamesByNode[node] = record.gamesPlayed;
        gamesRecorded_ += record.gamesPlayed;
      }
    }
    for (int node = 0; node < kNodes; ++node) {
      if (gamesByNode[node] != gamesEnded_[node]) {
        faults_.push_back(callerName(node) + ": " + std::to_string(gamesEnded_[node]) +
                          " games ended, " + std::to_string(gamesByNode[node]) + " recorded");
      }
    }
  }

  // Every node has ended: none of them may still be listed as in the door.
  void checkPresenceGone() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory_ / "gaxlink", ignored)) {
      faults_.push_back("left behind in gaxlink/: " + entry.path().filename().string());
    }
  }

 private:
  void startSession(int node) {
    auto session = std::make_unique<Session>();
    session->node = node;
    session->number = ++sessionsStarted_;
    session->sysop = std::make_unique<PtyMaster>();
    session->caller = std::make_unique<PtyMaster>();
    if (!session->sysop->isOpen() || !session->caller->isOpen()) {
      faults_.push_back("no pty for a session");
      return;
    }
    const std::string nodeDirectory = "node" + std::to_string(node + 1);
    writeDropFile(node, nodeDirectory);
    std::vector<std::string> environment{"PATH=/usr/bin:/bin",
                                         "HOME=" + directory_.string(),
                                         "TERM=xterm",
                                         "LANG=C.UTF-8",
                                         "GAX_COM1=" + session->caller->slavePath(),
                                         "GAX_LINK_ANSWER_SECONDS=" + kAnswerSeconds};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        environment.push_back(std::string(name) + "=" + value);
    }
    const std::string option = usesChainFile(node) ? "-WWIV" : "-QBBS";
    std::vector<std::string> arguments{option};
    if (node < kLinkedNodes) arguments.emplace_back("-LINK");
    arguments.push_back((directory_ / nodeDirectory).string());
    session->process = std::make_unique<ChildProcess>(
        GAX_BINARY, arguments, environment, directory_.string(), session->sysop->slavePath());
    session->role = roleOnNode(node);
    std::uniform_int_distribution<int> callLength(
        session->role == Role::Random ? kShortestCallMs : kShortestLinkedCallMs, kLongestCallMs);
    session->callLength = std::chrono::milliseconds(callLength(random_));
    sessions_.resize(kNodes);
    sessions_[node] = std::move(session);
  }

  // The first caller on each linked node comes to play, so that every run sees games
  // between callers; after that, most do.
  Role roleOnNode(int node) {
    if (node >= kLinkedNodes) return Role::Random;
    if (++callsOnNode_[node] > 1 && oneIn(kTypesAtRandomEvery)) return Role::Random;
    return node < kLinkedNodes / 2 ? Role::Challenger : Role::Waiter;
  }

  void writeDropFile(int node, const std::string& nodeDirectory) {
    std::filesystem::create_directories(directory_ / nodeDirectory);
    const bool chain = usesChainFile(node);
    std::ofstream out(directory_ / nodeDirectory / (chain ? "CHAIN.TXT" : "DORINFO1.DEF"),
                      std::ios::binary);
    out << (chain ? chainFile(callerName(node), chainUserNumber(node))
                  : dorinfoFile(callerFirstName(node), callerLastName(node)));
  }

  void step(bool startNew) {
    std::vector<int> watched;
    for (auto& session : sessions_) {
      if (!session) continue;
      for (PtyMaster* master : {session->sysop.get(), session->caller.get()}) {
        if (master->isOpen() && !master->slaveHungUp()) watched.push_back(master->descriptor());
      }
    }
    waitForInput(watched, kLoopStep);
    for (auto& session : sessions_) {
      if (!session) continue;
      drive(*session);
      if (session->status) leaveLinkedGame(*session);
      if (session->status && startNew) {
        finish(*session);
        const int node = session->node;
        session.reset();
        startSession(node);
      }
    }
    for (auto& session : sessions_) {
      if (session && session->linked && inChat(session->linked->bytes)) {
        ledger_.heldUp(session->linked->game, Clock::now());
      }
    }
    for (const LinkedGameLedger::Overdue& overdue : ledger_.overdue(Clock::now())) {
      reportOverdue(overdue);
    }
  }

  static bool inChat(const std::string& bytes) {
    const std::size_t begins = bytes.rfind(kChatBegins);
    if (begins == std::string::npos) return false;
    const std::size_t ends = bytes.rfind(kChatEnds);
    return ends == std::string::npos || ends < begins;
  }

  // The stuck side's two screens go with the fault: what its caller and its sysop saw.
  void reportOverdue(const LinkedGameLedger::Overdue& overdue) {
    std::string fault = overdue.fault;
    for (const auto& session : sessions_) {
      if (!session || session->number != overdue.stuckSession) continue;
      fault += "; its caller's screen:\n" + session->callerScreen->dump() +
               "\nits sysop's screen ends:\n" + tail(session->sysopBytes);
      dumpSysopBytes(*session);
    }
    faults_.push_back(std::move(fault));
  }

  void drive(Session& session) {
    session.sysopBytes += session.sysop->readAvailable();
    const std::string callerBytes = session.caller->isOpen() ? session.caller->readAvailable() : "";
    if (!callerBytes.empty() && !session.hangUpAt) {
      session.hangUpAt =
          Clock::now() + (stopping_ ? std::chrono::milliseconds(0) : session.callLength);
    }
    takeCallerBytes(session, callerBytes);
    if (!session.status) session.status = session.process->poll();
    if (session.status) return;
    if (session.hungUpAt) {
      if (Clock::now() - *session.hungUpAt > kEndAfterHangUp) {
        faults_.push_back(
            describe(session) + " still running " + std::to_string(kEndAfterHangUp.count()) +
            " s after its caller hung up; sysop's screen ends:\n" + tail(session.sysopBytes));
        dumpSysopBytes(session);
        session.process.reset();  // kills it, so that it is reported once
        session.status = ChildStatus{};
      }
      return;
    }
    if (session.hangUpAt && Clock::now() >= *session.hangUpAt &&
        (stopping_ || !keepsTheLine(session))) {
      hangUp(session);
      return;
    }
    // During a game between callers no sysop opens a chat: the caller's screen would
    // scroll under the board (a chat during such a game has a test of its own). The
    // sysop of a caller who came to play presses keys only during the game, and never
    // hangs up: at the menu a key of theirs is the menu's, and the challenge would come
    // to nothing; the caller decides whether to leave.
    if (session.linked && oneIn(kSysopKeyEvery)) {
      session.sysop->write(randomSysopKeyInALinkedGame(random_, session.role == Role::Random));
    } else if (session.role == Role::Random && oneIn(kSysopKeyEvery)) {
      session.sysop->write(randomSysopKey(random_));
    }
    if (session.linked) {
      playLinkedTurn(session);
      return;
    }
    if (session.role != Role::Random) {
      comeToPlay(session, callerBytes);
      return;
    }
    const bool linkedNode = session.node < kLinkedNodes;
    if (auto reply = replyToPrompt(callerBytes, linkedNode, random_)) {
      session.caller->write(*reply);
      // Whoever asked whom to challenge reads the list before typing on, and waits
      // for the answer.
      session.quietUntil.reset();
      if (*reply == kChallengeKey) session.quietUntil = Clock::now() + kReadingTheList;
      if (callerBytes.find(kPickQuestion) != std::string::npos) {
        session.challengedAt = Clock::now();
        session.quietUntil = Clock::now() + kAwaitingTheAnswer;
      }
      session.answeredYes = *reply == "Y";
      return;
    }
    if (callerBytes.find(kNobodyThere) != std::string::npos ||
        challengeCameToNothing(callerBytes)) {
      session.quietUntil.reset();
    }
    if (linkedNode && callerBytes.find(kMenuPrompt) != std::string::npos &&
        waitsForAFriend(random_)) {
      session.quietUntil = Clock::now() + kWaitingForAFriend;
    }
    if ((!session.quietUntil || Clock::now() >= *session.quietUntil) && oneIn(kCallerKeyEvery)) {
      session.caller->write(randomCallerKey(random_));
    }
  }

  // A caller who came to play a caller on another node reads each screen to its end
  // before a key: the waiter sits silent at the menu until challenged, the challenger
  // presses P there and picks the first waiter offered; any other screen gets Enter.
  void comeToPlay(Session& session, const std::string& callerBytes) {
    const auto now = Clock::now();
    // Whatever the key was waiting for has come.
    if (!callerBytes.empty()) {
      session.lastBytesAt = now;
      session.quietUntil.reset();
    }
    if (!session.lastBytesAt || now - *session.lastBytesAt < kMenuSettled) return;
    if (session.quietUntil && now < *session.quietUntil) return;
    const std::string_view line = lastLine(session.callerTail);
    std::string key(kAnyKey);
    if (line.find(kPickQuestion) != std::string_view::npos) {
      key = pickWaiter(session);
      session.challengedAt = now;
    } else if (line.find(kChallengeQuestion) != std::string_view::npos) {
      key = oneIn(kRefusalEvery) ? "N" : "Y";
      session.answeredYes = key == "Y";
    } else if (line.find(kMenuPrompt) != std::string_view::npos) {
      if (session.role == Role::Waiter) return;
      key = kChallengeKey;
      session.quietUntil = now + kReadingTheList;
    } else if (line.find(kOwnMoveSent) != std::string_view::npos ||
               now - *session.lastBytesAt < kOtherScreenRead) {
      return;  // the challenger's wait for the answer, or a screen that may have more
    }
    session.caller->write(key);
    session.lastBytesAt = now;  // what the key brings is read to its end first
  }

  static std::string_view lastLine(std::string_view tail) {
    const std::size_t end = tail.rfind('\n');
    return end == std::string_view::npos ? tail : tail.substr(end + 1);
  }

  // The number of a waiter in the list of callers offered, or none: the waiter on the
  // challenger's partner node if offered (two challengers rarely want the same one),
  // else the first.
  std::string pickWaiter(const Session& challenger) const {
    const std::string& tail = challenger.callerTail;
    const std::size_t list = tail.rfind(kListHeading);
    if (list == std::string::npos) return std::string(kPickNone);
    const int partner = challenger.node + kLinkedNodes / 2;
    std::size_t first = std::string::npos;
    for (const auto& other : sessions_) {
      if (!other || other->role != Role::Waiter) continue;
      const std::size_t at = tail.find(". " + callerName(other->node), list);
      if (at == std::string::npos) continue;
      if (other->node == partner) return std::string(1, tail[at - 1]);
      first = std::min(first, at);
    }
    if (first == std::string::npos) return std::string(kPickNone);
    return std::string(1, tail[first - 1]);
  }

  // The caller picked whom to challenge and the node still waits for the answer: as the
  // screen says, or the pick is recent enough for that to be on its way.
  static bool awaitsAnswer(const Session& session) {
    if (!session.challengedAt) return false;
    return Clock::now() - *session.challengedAt < kAwaitingTheAnswer ||
           lastLine(session.callerTail).find(kAwaitingAnswerLine) != std::string_view::npos;
  }

  // A caller who came to play keeps the line while a challenge of theirs is open and while
  // their game runs, unless they leave it on purpose.
  static bool keepsTheLine(const Session& session) {
    if (session.role == Role::Random) return false;
    if (session.linked) return !session.linked->leavesOnPurpose;
    return awaitsAnswer(session) || session.answeredYes;
  }

  // Now and then a caller who came to play leaves the game early.
  void perhapsLeaveOnPurpose(Session& session) {
    if (session.role == Role::Random || !oneIn(kLeavesOnPurposeEvery)) return;
    session.linked->leavesOnPurpose = true;
    std::uniform_int_distribution<int> after(kLeavesAfterShortestMs, kLeavesAfterLongestMs);
    session.hangUpAt = Clock::now() + std::chrono::milliseconds(after(random_));
  }

  void hangUp(Session& session) {
    session.caller->close();
    session.hungUpAt = Clock::now();
    leaveLinkedGame(session);
  }

  // Everything the caller's line brought: onto the caller's screen, and into the game
  // with a caller on another node that it begins or ends.
  void takeCallerBytes(Session& session, const std::string& callerBytes) {
    if (callerBytes.empty()) return;
    session.callerScreen->feed(callerBytes);
    session.callerTail += callerBytes;
    if (session.callerTail.size() > kCallerTailKept) {
      session.callerTail.erase(0, session.callerTail.size() - kCallerTailKept);
    }
    if (session.linked) {
      LinkedPart& part = *session.linked;
      part.bytes += callerBytes;
      part.lastBytesAt = Clock::now();
      if (callerBytes.find(kOwnMoveSent) != std::string::npos) part.moveTypedAt.reset();
      if (countGameResults(part.bytes) == 0 &&
          (part.bytes.find(kMenuPrompt) != std::string::npos ||
           part.bytes.find(kChallengeWithdrawn) != std::string::npos)) {
        // Back at the menu with no game: the challenge came to nothing after all.
        ledger_.notFollowed(part.game);
        session.linked.reset();
        return;
      }
      if (countGameResults(part.bytes) > 0) {
        if (linkBroke(part.bytes)) {
          faults_.push_back(describe(session) + ": linked game " + std::to_string(part.game + 1) +
                            " broke; caller's screen:\n" + session.callerScreen->dump());
        }
        ledger_.resultShown(part.game, part.side, Clock::now());
        session.linked.reset();
      }
      return;
    }
    if (challengeCameToNothing(callerBytes)) session.challengedAt.reset();
    if (callerBytes.find(kChallengeNotice) != std::string::npos) {
      session.challengeNoticeAt = Clock::now();
    }
    if (session.answeredYes) beginLinkedGame(session);
  }

  // The challenged caller's yes is on the line: the challenger's session, if it still
  // waits for the answer, and this one play each other.
  void beginLinkedGame(Session& challenged) {
    if (challenged.callerTail.find(kChallengeWithdrawn) != std::string::npos) {
      challenged.answeredYes = false;
      return;
    }
    if (challenged.callerTail.find(kChallengeAccepted) == std::string::npos) return;
    challenged.answeredYes = false;
    const std::optional<std::string> name = challengerName(challenged.callerTail);
    challenged.callerTail.clear();
    const int node = name ? nodeOfCaller(*name) : -1;
    if (node < 0 || node >= kLinkedNodes) {
      faults_.push_back(describe(challenged) + " was challenged by \"" + name.value_or("") +
                        "\", no caller on a linked node");
      return;
    }
    // The node's session that was there when the challenge came is the challenger: one
    // node has one challenge open at a time. One that has hung up since is not followed.
    Session* challenger = sessions_[node].get();
    const bool found = challenger != nullptr && !challenger->status && !challenger->hungUpAt &&
                       !challenger->linked && challenged.challengeNoticeAt &&
                       challenger->startedAt < *challenged.challengeNoticeAt;
    const std::size_t game =
        ledger_.begin(found ? challenger->number : 0, challenged.number, Clock::now());
    challenged.linked.emplace(game, LinkedSide::Challenged);
    perhapsLeaveOnPurpose(challenged);
    if (found) {
      challenger->linked.emplace(game, LinkedSide::Challenger);
      perhapsLeaveOnPurpose(*challenger);
      challenger->challengedAt.reset();
      challenger->quietUntil.reset();
    }
  }

  // On the caller's own turn, a random legal move (now and then a quit), typed once.
  void playLinkedTurn(Session& session) {
    LinkedPart& part = *session.linked;
    const auto now = Clock::now();
    if (!movePromptShown(*session.callerScreen, kFromPromptRow)) {
      restartAStalledMove(session);
      return;
    }
    if (part.moveTypedAt && now - *part.moveTypedAt < kMoveTypedAgainAfter) return;
    part.moveTypedAt = now;
    if (oneIn(kLinkedQuitEvery)) {
      session.caller->write("Q");
      return;
    }
    const std::optional<BoardView> board = BoardView::read(*session.callerScreen);
    if (!board) return;
    const Piece own = part.side == LinkedSide::Challenger ? Piece::Caller : Piece::Opponent;
    if (const auto move = randomLegalMove(*board, own, random_)) {
      session.caller->write(move->from.name() + move->to.name());
    }
  }

  // The caller's move prompt stands with keys typed that make no move, and nothing more
  // comes: R begins the move again.
  void restartAStalledMove(Session& session) {
    LinkedPart& part = *session.linked;
    const auto now = Clock::now();
    if (now - part.lastBytesAt < kPromptStaleAfter) return;
    if (part.moveTypedAt && now - *part.moveTypedAt < kPromptStaleAfter) return;
    const VtScreen& screen = *session.callerScreen;
    if (screen.readRow(kFromPromptRow).find(kMovePromptText) == std::string::npos &&
        screen.readRow(kToPromptRow).find(kMovePromptText) == std::string::npos) {
      return;
    }
    session.caller->write(kRestartMove);
    part.moveTypedAt = now;
  }

  void leaveLinkedGame(Session& session) {
    if (!session.linked) return;
    ledger_.left(session.linked->game, session.linked->side, Clock::now());
    session.linked.reset();
  }

  // Counts the games that ended and checks how the program did.
  void finish(Session& session) {
    if (session.process && !session.status) session.status = session.process->poll();
    session.sysopBytes += session.sysop->readAvailable();
    if (session.process && !session.status && session.hungUpAt) {
      faults_.push_back(describe(session) + " still running when the soak ended, " +
                        std::to_string(kEndAfterHangUp.count()) +
                        " s or more after its caller hung up; sysop's screen ends:\n" +
                        tail(session.sysopBytes));
    }
    gamesEnded_[session.node] += countGameResults(session.sysopBytes);
    linkedGames_ += countLinkedGames(session.sysopBytes);
    if (session.status && !(session.status->exited && session.status->exitCode == 0) &&
        session.process) {
      faults_.push_back(describe(session) + " ended by " + session.status->describe() +
                        "; sysop's screen ends:\n" + tail(session.sysopBytes));
    }
    leaveLinkedGame(session);
    session.process.reset();
  }

  bool anyWithinItsEndAfterHangUp() {
    for (auto& session : sessions_) {
      if (session && !session->status && session->hungUpAt &&
          Clock::now() - *session->hungUpAt <= kEndAfterHangUp) {
        return true;
      }
    }
    return false;
  }

  bool anyRunning() {
    for (auto& session : sessions_) {
      if (session && !session->status) return true;
    }
    return false;
  }

  bool oneIn(int n) { return std::uniform_int_distribution<int>(1, n)(random_) == 1; }

  // GAX_SOAK_DUMP=/some/prefix keeps the whole of a failed session's sysop screen.
  static void dumpSysopBytes(const Session& session) {
    const char* prefix = std::getenv("GAX_SOAK_DUMP");
    if (prefix == nullptr) return;
    std::ofstream(std::string(prefix) + std::to_string(session.number), std::ios::binary)
        << session.sysopBytes;
  }

  static std::string describe(const Session& session) {
    return "session " + std::to_string(session.number) + " (node " +
           std::to_string(session.node + 1) + ")";
  }

  static std::string tail(const std::string& bytes) {
    constexpr std::size_t kTail = 400;
    std::string shown;
    for (char c : bytes.size() <= kTail ? bytes : bytes.substr(bytes.size() - kTail)) {
      if (c == '\x1b') {
        shown += "^[";
      } else {
        shown += c;
      }
    }
    return shown;
  }

  std::filesystem::path directory_;
  std::mt19937 random_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::map<int, int> gamesEnded_;
  std::map<int, int> callsOnNode_;
  std::string stillPlaying_;
  LinkedGameLedger ledger_;
  std::vector<std::string> faults_;
  int gamesRecorded_ = 0;
  int linkedGames_ = 0;
  int sessionsStarted_ = 0;
  bool stopping_ = false;
};

TEST(Soak, EightNodesOfRandomCallersEndCleanlyAndRecordEveryGame) {
  const std::uint32_t seed = std::random_device{}();
  Soak soak(seed);
  ASSERT_TRUE(soak.ready()) << "no temporary directory";
  soak.run(soakLength());
  soak.checkScoreFile();
  soak.checkPresenceGone();
  std::ostringstream faults;
  for (const std::string& fault : soak.faults()) faults << fault << "\n";
  EXPECT_TRUE(soak.faults().empty()) << "seed " << seed << ":\n" << faults.str();
  // The soak means something only when the callers got into games, and games ended
  // and were recorded: "every game recorded once" holds for none as well.
  EXPECT_GT(soak.sessionsRun(), kNodes) << "seed " << seed;
  EXPECT_GT(soak.gamesEnded(), 0) << "seed " << seed;
  EXPECT_GT(soak.gamesRecorded(), 0) << "seed " << seed;
  // Callers on two linked nodes played each other, and both nodes saw the game end.
  EXPECT_GT(soak.linkedGamesEndedOnBoth(), 0) << "seed " << seed << ":\n" << soak.linkedSummary();
  RecordProperty("sessions", soak.sessionsRun());
  RecordProperty("games", soak.gamesEnded());
  RecordProperty("recorded", soak.gamesRecorded());
  RecordProperty("linked", soak.linkedGames());
  RecordProperty("linked_begun", soak.linkedGamesBegun());
  RecordProperty("linked_ended_on_both", soak.linkedGamesEndedOnBoth());
  RecordProperty("linked_result_on_both", soak.linkedGamesPlayedOnBoth());
  std::cout << "soak: " << soak.sessionsRun() << " sessions, " << soak.gamesEnded()
            << " games ended, " << soak.gamesRecorded() << " recorded, " << soak.linkedGames()
            << " between callers, " << soak.linkedGamesBegun() << " linked games begun, "
            << soak.linkedGamesEndedOnBoth() << " ended on both nodes, "
            << soak.linkedGamesPlayedOnBoth() << " with the result on both (seed " << seed << ")\n";
}

}  // namespace
}  // namespace gax::e2e
