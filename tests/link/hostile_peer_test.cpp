// Another process that is broken or hostile, against this node's real sockets and
// entry files: connections that flood, keep silent or send garbage, a peer that floods
// the link or never reads, and entries that are not what a node writes.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_link.h"
#include "doubles/temp_directory.h"
#include "link/lobby.h"
#include "link/presence.h"
#include "platform/nodes/posix_link_socket.h"
#include "platform/nodes/posix_live_entries.h"

namespace gax::link {
namespace {

using testing::FakeLiveEntries;

// More connections than one look takes, and more messages than a socket holds.
constexpr int kFloodConnections = 40;
// Bound for the loops that send until the link refuses. Reaching it counts as a failure, since the
// link then never filled up.
constexpr int kMostSends = 100000;
// Looks at the lobby before the test gives up: each look returns at once.
constexpr int kMostLooks = 50;
// A well-formed challenge: the game id, then node 3 and the caller's name.
const std::string kChallenge = "GAX1 CHALLENGE 00000000000000cd 3 CAROL";

// A raw connection to `place`, as any program could make one; none when its backlog is full.
int rawConnect(const std::filesystem::path& place) {
  // A SEQPACKET socket keeps message boundaries, so one send is one message to the node. NONBLOCK
  // makes connect fail at once on a full backlog, where it would otherwise wait.
  const int descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy leaves its last byte alone, so the path stays
  // terminated.
  std::strncpy(address.sun_path, place.c_str(), sizeof(address.sun_path) - 1);
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// MSG_NOSIGNAL turns a send to a closed connection into an error; without it SIGPIPE would end the
// whole test program. A failed send is passed over, as the node may have dropped the connection
// already.
void rawSend(int descriptor, const std::string& bytes) {
  ::send(descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

class HostilePeer : public ::testing::Test {
 protected:
  HostilePeer() : lobby(network, entries, directory.path(), {}) {
    std::string whyNot;
    EXPECT_TRUE(lobby.open(&whyNot)) << whyNot;
    lobby.introduce(1, "ALICE");
  }
  ~HostilePeer() override {
    for (int descriptor : raw) close(descriptor);
  }

  std::filesystem::path ownSocket() const {
    return socketPath(directory.path(), FakeLiveEntries::kOwnName);
  }
  int connectRaw() {
    const int descriptor = rawConnect(ownSocket());
    if (descriptor >= 0) raw.push_back(descriptor);
    return descriptor;
  }
  // The lobby's news once it has some, looking as the waits do; Nothing after the bound.
  // Looks as the door's waits do, each after a wait that did not sleep on the link (so
  // that the link is looked at again).
  LinkNews lookUntilNews() {
    for (int look = 0; look < kMostLooks; ++look) {
      if (lobby.hasNews()) return lobby.takeNews();
      lobby.newsSource().told(platform::wait::Outcome::Unwatched);
    }
    return {};
  }

  testing::TempDirectory directory;
  platform::PosixLinkNetwork network;
  FakeLiveEntries entries;
  // Declared after the directory, network and entries it is built from, so it is constructed after
  // them and destroyed before them.
  Lobby lobby;
  std::vector<int> raw;
};

struct ConnectionCase {
  const char* what;
  std::function<void(int)> hostileDoes;  // with each of the flood's connections
};

// Lets gtest print the name of the case in place of the raw bytes of the struct.
void PrintTo(const ConnectionCase& c, std::ostream* out) {
  *out << c.what;
}

class HostileConnections : public HostilePeer,
                           public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(HostileConnections, LeaveTheRealChallengeThrough) {
  for (int flood = 0; flood < kFloodConnections; ++flood) {
    const int descriptor = connectRaw();
    if (descriptor < 0) break;  // the backlog is full: the flood is as big as it gets
    GetParam().hostileDoes(descriptor);
  }
  // Takes away the news the flood may have caused, so that what is read after the next connection
  // belongs to CAROL.
  for (int look = 0; look < kMostLooks && lobby.hasNews(); ++look) lobby.takeNews();
  const int carol = connectRaw();
  // Connecting succeeds only if the looks above have left room in the backlog.
  ASSERT_GE(carol, 0);
  rawSend(carol, kChallenge);
  const LinkNews news = lookUntilNews();
  ASSERT_EQ(news.kind, LinkNews::Kind::Challenge);
  EXPECT_EQ(news.message.name, "CAROL");
}

// The closing case uses shutdown and not close, because the fixture still holds the descriptor and
// closes it at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileConnections,
    ::testing::Values(
        ConnectionCase{"Silent", [](int) {}},
        ConnectionCase{"Garbage", [](int d) { rawSend(d, "\x1b[2J\x07\x01junk"); }},
        ConnectionCase{"Oversized", [](int d) { rawSend(d, std::string(4096, 'x')); }},
        ConnectionCase{"NotAChallenge", [](int d) { rawSend(d, "GAX1 QUIT 00000000000000cd"); }},
        ConnectionCase{"ClosesAtOnce", [](int d) { shutdown(d, SHUT_RDWR); }}),
    [](const ::testing::TestParamInfo<ConnectionCase>& info) {
      // This becomes part of the test's name, where gtest takes only letters, digits and
      // underscores, so these names have no blanks.
      return std::string(info.param.what);
    });

TEST_F(HostilePeer, ChallengerWhoSpeaksAfterTheNodeLookedIsHeard) {
  const int carol = connectRaw();
  ASSERT_GE(carol, 0);
  // This look meets a connection that has said nothing yet. It must not be dropped for that, or
  // the challenge sent next would be lost.
  EXPECT_FALSE(lobby.hasNews());
  rawSend(carol, kChallenge);
  EXPECT_EQ(lookUntilNews().kind, LinkNews::Kind::Challenge);
}

// Whether the other end of `descriptor` has closed it.
bool closedByTheOtherEnd(int descriptor) {
  pollfd entry{descriptor, POLLIN | POLLRDHUP, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// A connection that never speaks is dropped once its bound is over, and the waits are
// told when to look again for that, so that no other event is needed to drop it.
TEST_F(HostilePeer, SilentConnectionIsDroppedWhenItsBoundIsOver) {
  const int silent = connectRaw();
  ASSERT_GE(silent, 0);
  EXPECT_FALSE(lobby.hasNews());
  const auto now = std::chrono::steady_clock::now();
  const platform::wait::Need need =
      lobby.newsSource().prepareForWait(platform::wait::Purpose::Input, now);
  ASSERT_TRUE(need.lookAgainBy.has_value());
  EXPECT_LE(*need.lookAgainBy, now + platform::PosixLinkNetwork::kFirstMessageBound);
  EXPECT_FALSE(closedByTheOtherEnd(silent));
  std::this_thread::sleep_until(*need.lookAgainBy + std::chrono::milliseconds(10));
  EXPECT_FALSE(lobby.hasNews());
  EXPECT_TRUE(closedByTheOtherEnd(silent));
}

// A process of another user reaches the socket (as root: the socket open to all, in a
// directory anyone may pass through): its challenge is never taken.
TEST_F(HostilePeer, ChallengeOfAnotherUserIsNeverTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(directory.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(ownSocket().c_str(), 0666), 0);
  int spoken[2];
  int release[2];
  ASSERT_EQ(pipe(spoken), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(spoken[0]);
    close(release[1]);
    char done = 0;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const int descriptor = rawConnect(ownSocket());
    if (descriptor >= 0) rawSend(descriptor, kChallenge);
    done = descriptor >= 0 ? 'c' : 'n';
    (void)!write(spoken[1], &done, 1);
    (void)!read(release[0], &done, 1);  // until the node has looked
    _exit(0);
  }
  close(spoken[1]);
  close(release[0]);
  char connected = 0;
  ASSERT_EQ(read(spoken[0], &connected, 1), 1);
  EXPECT_EQ(connected, 'c') << "the other user could not even connect: nothing was tested";
  const LinkNews news = lookUntilNews();
  close(release[1]);
  close(spoken[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(news.kind, LinkNews::Kind::Nothing);
}

// This node challenges the test's node, whose end of the link the test then drives.
class HostileLink : public HostilePeer {
 protected:
  HostileLink() {
    std::string whyNot;
    peerListener = network.listen(socketPath(directory.path(), "200"), &whyNot);
    EXPECT_NE(peerListener, nullptr) << whyNot;
    const PresenceEntry bob{"200", 2, "BOB", PresenceState::Menu, 0};
    EXPECT_TRUE(lobby.challenge(bob, 1, "ALICE"));
    for (int look = 0; look < kMostLooks && peer == nullptr; ++look) {
      peer = peerListener->accept(challenge);
    }
    EXPECT_NE(peer, nullptr);
  }

  // The game's number as this node's challenge gave it ("GAX1 CHALLENGE <game> ...").
  std::string gameText() const {
    constexpr std::size_t kGameAt = 15;
    constexpr std::size_t kGameDigits = 16;
    return challenge.substr(kGameAt, kGameDigits);
  }

  std::string challenge;
  std::unique_ptr<platform::LinkListener> peerListener;
  std::unique_ptr<platform::LinkChannel> peer;
};

using PeerEnd = std::unique_ptr<platform::LinkChannel>;

// What the peer does to the link, and the first news and fault the lobby must then report. The
// action gets the owning pointer itself, so that it can hang up by resetting it.
struct LinkCase {
  const char* what;
  std::function<void(PeerEnd&)> peerDoes;
  LinkNews::Kind news;
  MessageFault fault;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.what;
}

class BadLink : public HostileLink, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(BadLink, EndsWithOneLookAndNeverWaits) {
  ASSERT_NE(peer, nullptr);
  GetParam().peerDoes(peer);
  // Only the first news is checked, however many messages a flood has queued.
  const LinkNews news = lookUntilNews();
  EXPECT_EQ(news.kind, GetParam().news);
  EXPECT_EQ(news.fault, GetParam().fault);
  lobby.hangUp();
  EXPECT_FALSE(lobby.linked());
}

// Sends until the link refuses a message, which leaves it full of unread ones. If all the sends
// succeed, the test fails, because the full link was never reached.
void flood(PeerEnd& peer, const std::string& message) {
  int sent = 0;
  while (sent < kMostSends && peer->send(message)) ++sent;
  EXPECT_LT(sent, kMostSends) << "the link took every message: it was never full";
}

// A quit for another game is well formed, so its fault is the game id. Garbage of one or two words
// counts as truncated and not as malformed. Hanging up is no fault: it is reported as the peer
// being gone.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLink,
    ::testing::Values(LinkCase{"ControlBytes",
                               [](PeerEnd& p) { p->send("\x1b[2J\x07\x1b]0;x\x07"); },
                               LinkNews::Kind::Fault, MessageFault::Truncated},
                      LinkCase{"Oversized", [](PeerEnd& p) { p->send(std::string(4096, 'M')); },
                               LinkNews::Kind::Fault, MessageFault::Oversized},
                      LinkCase{"FloodOfAnotherGame",
                               [](PeerEnd& p) { flood(p, "GAX1 QUIT 0123456789abcdef"); },
                               LinkNews::Kind::Fault, MessageFault::WrongGame},
                      LinkCase{"FloodOfGarbage", [](PeerEnd& p) { flood(p, "\xff\xfe garbage"); },
                               LinkNews::Kind::Fault, MessageFault::Truncated},
                      LinkCase{"HangsUp", [](PeerEnd& p) { p.reset(); }, LinkNews::Kind::PeerGone,
                               MessageFault::None}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.what); });

// Challengers who keep coming while this node holds a link are each told BUSY, in
// bounded looks that never wait, and the link's own message still comes through.
TEST_F(HostileLink, FloodOfChallengesIsAnsweredBusyAndTheLinkGoesOn) {
  ASSERT_NE(peer, nullptr);
  std::vector<int> flood;
  for (int connection = 0; connection < kFloodConnections; ++connection) {
    const int descriptor = connectRaw();
    if (descriptor < 0) break;
    rawSend(descriptor, kChallenge);
    flood.push_back(descriptor);
    EXPECT_FALSE(lobby.hasNews());
  }
  for (int look = 0; look < kMostLooks; ++look) EXPECT_FALSE(lobby.hasNews());
  ASSERT_FALSE(flood.empty());
  char answer[platform::kLinkMessageLimit] = {};
  const ssize_t got = recv(flood.front(), answer, sizeof(answer), MSG_DONTWAIT);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(answer, static_cast<std::size_t>(got)),
            "GAX1 ANSWER 00000000000000cd BUSY");
  ASSERT_TRUE(peer->send("GAX1 QUIT " + gameText()));
  const LinkNews news = lookUntilNews();
  EXPECT_EQ(news.kind, LinkNews::Kind::Message);
  EXPECT_EQ(news.message.kind, MessageKind::Quit);
}

TEST_F(HostileLink, PeerThatNeverReadsMakesTheSendsFailNotWait) {
  ASSERT_NE(peer, nullptr);
  LinkMessage move;
  move.kind = MessageKind::Move;
  move.sequence = 1;
  int sent = 0;
  while (sent < kMostSends && lobby.send(move)) ++sent;
  EXPECT_LT(sent, kMostSends) << "the link took every message: nothing was tested";
  // Once full, the link must refuse a further move as well, again without waiting for a reader.
  EXPECT_FALSE(lobby.send(move));
}

// Entry files that no node writes; those that are files are held locked, as a live
// owner holds its entry, so that they are read rather than cleared as stale.
class HostileEntries;

// The action gets the test object besides the path, so that it can call writeHeld, which is public
// for that reason.
struct EntryCase {
  const char* what;
  std::function<void(HostileEntries&, const std::filesystem::path&)> make;
};

void PrintTo(const EntryCase& c, std::ostream* out) {
  *out << c.what;
}

class HostileEntries : public ::testing::TestWithParam<EntryCase> {
 public:
  ~HostileEntries() override {
    // The cases that make a fifo, a link or a directory hold no file and leave this at -1. Closing
    // the file also gives up its lock.
    if (held >= 0) close(held);
  }
  // A failed ASSERT in here leaves only this function, so the test asks HasFatalFailure
  // afterwards.
  void writeHeld(const std::filesystem::path& path, const std::string& contents) {
    held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    // Zeroed, start and length are both 0, which locks the whole file however long it is; an OFD
    // lock also requires l_pid to be 0.
    flock region{};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    // An OFD lock belongs to the open file and not to the process, so it also conflicts with
    // descriptors the node opens within this same process. An ordinary F_SETLK lock would not.
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &region), 0);
  }

 protected:
  testing::TempDirectory directory;
  int held = -1;
};

TEST_P(HostileEntries, AreNeverListedAndNeverHoldTheNode) {
  const std::filesystem::path links = directory.path() / "gaxlink";
  std::string whyNot;
  auto entries = platform::PosixLiveEntries::open(links, &whyNot);
  ASSERT_NE(entries, nullptr) << whyNot;
  Presence presence(*entries);
  // One good entry is listed beside the bad one, so a listing that gives up on a bad entry and
  // returns nothing fails too.
  ASSERT_TRUE(presence.announce(1, "ALICE", PresenceState::Menu));
  GetParam().make(*this, links / "4000000.who");
  if (HasFatalFailure()) return;
  const std::vector<PresenceEntry> everyone = presence.everyone();
  ASSERT_EQ(everyone.size(), 1u);
  EXPECT_EQ(everyone[0].name, "ALICE");
  EXPECT_EQ(whoText(everyone).find('\x1b'), std::string::npos);
  EXPECT_EQ(whoJson(everyone).find('\x1b'), std::string::npos);
}

// The valid rest of an entry, so that a case is refused for its node or name line.
const std::string kGoodTail = "state=menu\nsince=1700000000\n";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileEntries,
    ::testing::Values(
        EntryCase{"ControlBytesInTheName",
                  [](HostileEntries& t, const std::filesystem::path& p) {
                    t.writeHeld(p, "node=2\nname=\x1b[2J\x1b]0;owned\x07\n" + kGoodTail);
                  }},
        EntryCase{"Huge",
                  [](HostileEntries& t, const std::filesystem::path& p) {
                    t.writeHeld(p, "node=2\nname=" + std::string(1 << 20, 'x') + "\n" + kGoodTail);
                  }},
        EntryCase{"NodeOutOfRange",
                  [](HostileEntries& t, const std::filesystem::path& p) {
                    t.writeHeld(p, "node=99999\nname=BOB\n" + kGoodTail);
                  }},
        EntryCase{"GarbageState",
                  [](HostileEntries& t, const std::filesystem::path& p) {
                    t.writeHeld(p,
                                "node=2\nname=BOB\nstate=\xff\x1b[2Jgame\n"
                                "since=1700000000\n");
                  }},
        EntryCase{"StateOfAnotherCase",
                  [](HostileEntries& t, const std::filesystem::path& p) {
                    t.writeHeld(p,
                                "node=2\nname=BOB\nstate=MENU\n"
                                "since=1700000000\n");
                  }},
        EntryCase{"UnlockedEntryOfANodeThatDied",
                  [](HostileEntries&, const std::filesystem::path& p) {
                    std::ofstream(p) << "node=2\nname=BOB\n" << kGoodTail;
                  }},
        EntryCase{"Binary", [](HostileEntries& t,
                               const std::filesystem::path&
                                   p) { t.writeHeld(p, std::string("\0\xff\x1b\n\n\n\n", 8)); }},
        EntryCase{"Fifo",
                  [](HostileEntries&,
                     const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        EntryCase{"SymlinkToAnEndlessDevice",
                  [](HostileEntries&, const std::filesystem::path&
                                          p) { std::filesystem::create_symlink("/dev/zero", p); }},
        EntryCase{"Directory",
                  [](HostileEntries&,
                     const std::filesystem::path& p) { std::filesystem::create_directory(p); }}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gax::link
