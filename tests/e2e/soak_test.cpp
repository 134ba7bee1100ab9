// Many nodes of one board at once, for a while: eight real gax processes in one door
// directory, half of them with -LINK, each with a caller typing at random (on those,
// challenging and answering callers on the other linked nodes too) and a sysop pressing keys at
// random, and callers hanging up at random moments. Every session must end by itself, soon after
// its caller has gone, the score file must hold every game that ended, once, and no node may leave
// its presence entry behind. Most callers on the linked nodes come to play each other
// (soak_linked_callers_support.h): every game between them must end on both nodes, the
// second soon after the first, be recorded on each as any other game, and at least one
// must be seen to its end on both.
//
// The length comes from GAX_SOAK_SECONDS (a short run by default, for every test run;
// `make soak` runs it for minutes). GAX_SOAK_DUMP names a prefix for files that keep the
// whole sysop's screen of a session that failed.

#include <gtest/gtest.h>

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
#include "e2e/soak_linked_callers_support.h"
#include "e2e/soak_session_support.h"
#include "e2e/soak_support.h"

namespace gax::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = kSoakNodes;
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
constexpr std::string_view kNobodyThere = "Nobody is at the menu";
// How long a caller who types at random but waits for a friend sits at the menu.
constexpr std::chrono::milliseconds kWaitingForAFriend{6000};
// What the soak keeps of a caller's line to read notices that come in pieces.
constexpr std::size_t kCallerTailKept = 2048;

std::chrono::seconds soakLength() {
  if (const char* text = std::getenv("GAX_SOAK_SECONDS")) {
    const int seconds = std::atoi(text);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return kDefaultSoak;
}

class Soak {
 public:
  explicit Soak(std::uint32_t seed) : random_(seed), linked_(sessions_, random_, faults_) {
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
  int linkedGamesBegun() const { return linked_.ledger().begun(); }
  std::string linkedSummary() const { return linked_.summary(); }
  int linkedGamesPlayedOnBoth() const { return linked_.ledger().playedOnBoth(); }
  int linkedGamesEndedOnBoth() const { return linked_.ledger().endedOnBoth(); }

  void run(std::chrono::seconds length) {
    const auto until = Clock::now() + length;
    for (int node = 0; node < kNodes; ++node) startSession(node);
    while (Clock::now() < until) step(/*startNew=*/Clock::now() + kNoNewSessionBeforeEnd < until);
    linked_.noteStillPlaying();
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
    session->role = linked_.roleOnNode(node);
    std::uniform_int_distribution<int> callLength(
        session->role == Role::Random ? kShortestCallMs : kShortestLinkedCallMs, kLongestCallMs);
    session->callLength = std::chrono::milliseconds(callLength(random_));
    sessions_.resize(kNodes);
    sessions_[node] = std::move(session);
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
      if (session->status) linked_.leave(*session);
      if (session->status && startNew) {
        finish(*session);
        const int node = session->node;
        session.reset();
        startSession(node);
      }
    }
    linked_.checkOverdue();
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
        (stopping_ || !LinkedCallers::keepsTheLine(session))) {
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
    if (linked_.act(session, callerBytes)) return;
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

  void hangUp(Session& session) {
    session.caller->close();
    session.hungUpAt = Clock::now();
    linked_.leave(session);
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
    linked_.take(session, callerBytes);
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
    linked_.leave(session);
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

  std::filesystem::path directory_;
  std::mt19937 random_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::map<int, int> gamesEnded_;
  std::vector<std::string> faults_;
  LinkedCallers linked_;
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
