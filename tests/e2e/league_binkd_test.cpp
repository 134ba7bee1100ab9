// A league of three boards carried by binkd on loopback: a hub and two members, each
// with its own door directory, key and mailer. Games are played with the real gax,
// packets go out as files attached to the hub's address, the members poll, what
// arrives is imported, and all three boards show the same table. Then a packet signed
// by a key that is not on the roster is dropped in the hub's inbound.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "e2e/command_support.h"
#include "e2e/cutting_proxy_support.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBinkd = "/usr/sbin/binkd";
constexpr const char* kLeagueName = "LOOPBACK";
constexpr const char* kPassword = "leaguepass";

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A board of the league: its door directory and its mailer's directories.
struct Board {
  std::string tag;
  int node;  // FTN address 1:1/node
  testing::TempDirectory home;
  std::string publicKey;

  fs::path door() const { return home.path() / "door"; }
  fs::path mailer() const { return home.path() / "binkd"; }
  fs::path inbound() const { return mailer() / "inbound"; }
  fs::path outbound() const { return mailer() / "outbound"; }
  fs::path config() const { return mailer() / "binkd.cfg"; }
  std::string address() const { return "1:1/" + std::to_string(node) + "@fidonet"; }
  // The flow file in the outbound that attaches files to node `to` (net 1).
  fs::path flowFileTo(int to, const char* flavour) const {
    char name[32];
    std::snprintf(name, sizeof name, "%04x%04x.%s", 1, to, flavour);
    return outbound() / name;
  }
};

CommandResult gax(const Board& board, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{GAX_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runCommand(command, board.door());
}

// A local game of the caller `name` (a DORINFO1.DEF for the console, COM0): two
// greedy moves, then the caller quits, and the game is recorded.
void playGame(const Board& board, const std::string& name) {
  GaxRun run(board.door());
  run.addFile("DORINFO1.DEF",
              withLine(withLine(dropFileFixture("maximus/Dorinfo1.Def"), 7, name), 8, "PLAYER"));
  ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu"));
  run.typeKeys(screen, "c");
  for (int move = 0; move < 2; ++move) {
    ASSERT_TRUE(
        run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); }, "a move prompt"));
    ASSERT_TRUE(playGreedyMove(run, screen, screen));
  }
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); }, "a move prompt"));
  run.typeKeys(screen, "q");
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(screen); }, "the result"));
  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game"));
  run.typeKeys(screen, "q");
  ASSERT_TRUE(exitsWithStatusZero(run));
}

std::string binkdConfig(const Board& board, const Board& hub, int hubPort,
                        const std::vector<const Board*>& members) {
  const std::string base = board.mailer().string();
  std::string text = "domain fidonet " + board.outbound().string() + " 1\n" + "address " +
                     board.address() + "\n" + "sysname \"GAX " + board.tag + "\"\n" +
                     "sysop \"sysop\"\nlocation \"loopback\"\nnodeinfo 115200,TCP,BINKP\n" +
                     "log " + base + "/binkd.log\nloglevel 4\nconlog 0\n" + "pid-file " + base +
                     "/binkd.pid\n" + "inbound " + board.inbound().string() + "\n" +
                     "inbound-nonsecure " + base + "/insecure\n" + "temp-inbound " + base +
                     "/partial\n" + "bindaddr 127.0.0.1\n";
  // The mailers take calls on the loopback address only: iport with bindaddr would still
  // listen on every address.
  if (&board == &hub) {
    text += "listen 127.0.0.1:" + std::to_string(hubPort) + "\n";
    for (const Board* member : members) {
      text += "node " + member->address() + " - " + kPassword + "\n";
    }
  } else {
    text += "listen 127.0.0.1:" + std::to_string(freeLoopbackPort()) + "\n";
    text +=
        "node " + hub.address() + " 127.0.0.1:" + std::to_string(hubPort) + " " + kPassword + "\n";
  }
  return text;
}

std::string roster(const std::vector<Board*>& boards) {
  std::string text;
  for (const Board* board : boards) text += board->publicKey + "\n";
  return text;
}

// gax --league-keygen's line is the roster line, once the coordinator puts the tag in.
std::string rosterLineOf(const Board& board, const std::string& keygenOutput) {
  std::string line = keygenOutput.substr(0, keygenOutput.find('\n'));
  return "board " + board.tag + line.substr(std::string("board TAG").size());
}

// Writes the packets of what the board `to` lacks and attaches each to it (the `^` in
// the flow file: the mailer deletes the packet once it is sent), as the README's job
// does: one pending packet per peer, replaced by the next export, and each path the
// export prints put in the flow file once.
void sendPacket(const Board& from, const Board& to, const char* flavour) {
  // Named for both boards: a hub's inbound gets the packets of every member.
  const fs::path packet = from.mailer() / "packets" / (from.tag + "-to-" + to.tag + ".gxl");
  CommandResult exported = gax(from, {"--league-export=" + packet.string(), "--for=" + to.tag});
  ASSERT_EQ(exported.status, 0) << exported.error;
  const fs::path flow = from.flowFileTo(to.node, flavour);
  std::string queued = fs::exists(flow) ? testing::fileContents(flow) : std::string();
  std::istringstream paths(exported.out);
  for (std::string path; std::getline(paths, path);) {
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string line = "^" + path + "\n";
    if (queued.find(line) == std::string::npos) queued += line;
  }
  writeFile(flow, queued);
}

// What a timed job does on every board: import every packet in the inbound, and
// remove those that are imported. With `twice`, each packet is imported twice, the
// second time in the other order, as a carrier that repeats itself delivers them.
// Entries rejected (exit status 2) are allowed while a key is waiting for its roster.
void importInbound(const Board& board, bool twice = false, bool rejectionsAllowed = false) {
  std::vector<std::string> packets;
  for (const auto& file : fs::directory_iterator(board.inbound())) {
    if (file.path().extension() == ".gxl") packets.push_back(file.path().string());
  }
  ASSERT_FALSE(packets.empty()) << board.tag << " received nothing";
  std::vector<std::string> arguments{"--league-import"};
  arguments.insert(arguments.end(), packets.begin(), packets.end());
  if (twice) arguments.insert(arguments.end(), packets.rbegin(), packets.rend());
  CommandResult imported = gax(board, arguments);
  if (!(rejectionsAllowed && imported.status == 2)) {
    ASSERT_EQ(imported.status, 0) << board.tag << ": " << imported.out << imported.error;
  }
  for (const std::string& packet : packets) fs::remove(packet);
}

// A poll over a carrier that may cut it: whether the session ended well.
bool pollMayFail(const Board& member, const Board& hub) {
  return runCommand({kBinkd, "-p", "-P", hub.address(), member.config().string()}, member.mailer())
             .status == 0;
}

// What the import job does when a call may have brought nothing.
void importArrived(const Board& board) {
  for (const auto& file : fs::directory_iterator(board.inbound())) {
    if (file.path().extension() == ".gxl") {
      importInbound(board);
      return;
    }
  }
}

void poll(const Board& member, const Board& hub) {
  CommandResult polled =
      runCommand({kBinkd, "-p", "-P", hub.address(), member.config().string()}, member.mailer());
  ASSERT_EQ(polled.status, 0) << member.tag << ": " << polled.error
                              << testing::fileContents(member.mailer() / "binkd.log");
}

// A hub and two members, each with its key, the coordinator's file and a mailer, the
// hub's mailer running.
class LeagueOverBinkd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed (make installs it as root)";
    hubPort = freeLoopbackPort();
    ASSERT_GT(hubPort, 0);
    for (Board* board : boards) {
      for (const fs::path& directory :
           {board->door(), board->inbound(), board->outbound(), board->mailer() / "insecure",
            board->mailer() / "partial", board->mailer() / "packets"}) {
        fs::create_directories(directory);
      }
      CommandResult key = gax(*board, {"--league-keygen"});
      ASSERT_EQ(key.status, 0) << key.error;
      board->publicKey = rosterLineOf(*board, key.out);
    }
    // The coordinator's file, the same on every board but for the board's own tag.
    for (Board* board : boards) {
      writeConfig(*board, roster(boards));
      writeFile(board->config(), binkdConfig(*board, hub, hubPort, {&node1, &node2}));
    }
  }

  void startHubMailer() {
    hubMailer.emplace(std::vector<std::string>{kBinkd, "-s", hub.config().string()}, hub.mailer());
    ASSERT_TRUE(hubMailer->started());
    // The hub listens once its log says so.
    for (int wait = 0;
         wait < 250 &&
         testing::fileContents(hub.mailer() / "binkd.log").find("servmgr") == std::string::npos;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
  }

  static void writeConfig(const Board& board, const std::string& rosterLines) {
    writeFile(board.door() / "gaxleague.cfg", "league " + std::string(kLeagueName) +
                                                  "\nboard-tag " + board.tag + "\n" + rosterLines);
  }

  // A round of the jobs: the online members send what the hub lacks, the hub replaces
  // its pending packet for every member, the online members poll, and all import.
  void round(const std::vector<Board*>& online, bool twice = false, bool rejections = false) {
    for (Board* member : online) sendPacket(*member, hub, "flo");
    for (Board* member : {&node1, &node2}) sendPacket(hub, *member, "hlo");
    for (Board* member : online) poll(*member, hub);
    if (!online.empty()) importInbound(hub, twice, rejections);
    for (Board* member : online) importInbound(*member, twice, rejections);
  }

  void expectOneTable(const std::string& when) {
    const CommandResult hubTable = gax(hub, {"--league-table"});
    ASSERT_EQ(hubTable.status, 0) << hubTable.error;
    for (const Board* member : {&node1, &node2}) {
      EXPECT_EQ(gax(*member, {"--league-table"}).out, hubTable.out) << when << ": " << member->tag;
    }
  }

  Board hub{"HUB", 1, {}, {}};
  Board node1{"NODE1", 2, {}, {}};
  Board node2{"NODE2", 3, {}, {}};
  std::vector<Board*> boards{&hub, &node1, &node2};
  int hubPort = 0;
  std::optional<BackgroundCommand> hubMailer;
};

TEST_F(LeagueOverBinkd, ThreeBoardsEndWithOneTableAndAForgedPacketIsRefused) {
  playGame(hub, "ALICE");
  playGame(node1, "BOB");
  playGame(node1, "BOB");
  playGame(node2, "CAROL");

  startHubMailer();

  // First round: the members send theirs, and get the hub's own.
  sendPacket(node1, hub, "flo");
  sendPacket(node2, hub, "flo");
  sendPacket(hub, node1, "hlo");
  sendPacket(hub, node2, "hlo");
  poll(node1, hub);
  poll(node2, hub);
  importInbound(hub);
  importInbound(node1);
  importInbound(node2);
  // Second round: the hub relays what it has learned.
  sendPacket(hub, node1, "hlo");
  sendPacket(hub, node2, "hlo");
  poll(node1, hub);
  poll(node2, hub);
  importInbound(node1);
  importInbound(node2);

  const CommandResult hubTable = gax(hub, {"--league-table"});
  ASSERT_EQ(hubTable.status, 0) << hubTable.error;
  for (const std::string caller : {"HUB              ALICE PLAYER", "NODE1            BOB PLAYER",
                                   "NODE2            CAROL PLAYER"}) {
    EXPECT_NE(hubTable.out.find(caller), std::string::npos) << hubTable.out;
  }
  EXPECT_NE(hubTable.out.find("BOB PLAYER             2"), std::string::npos) << hubTable.out;
  for (const Board* member : {&node1, &node2}) {
    EXPECT_EQ(gax(*member, {"--league-table"}).out, hubTable.out) << member->tag;
  }

  // A board that calls itself NODE1 with a key of its own, with a game of its own.
  Board forger{"NODE1", 9, {}, {}};
  fs::create_directories(forger.door());
  CommandResult forgedKey = gax(forger, {"--league-keygen"});
  ASSERT_EQ(forgedKey.status, 0) << forgedKey.error;
  writeFile(forger.door() / "gaxleague.cfg", "league " + std::string(kLeagueName) +
                                                 "\nboard-tag NODE1\n" +
                                                 rosterLineOf(forger, forgedKey.out) + "\n");
  playGame(forger, "MALLORY");
  const fs::path forged = hub.inbound() / "forged.gxl";
  ASSERT_EQ(gax(forger, {"--league-export=" + forged.string()}).status, 0);
  CommandResult refused = gax(hub, {"--league-import", forged.string()});
  EXPECT_EQ(refused.status, 2) << refused.out << refused.error;
  EXPECT_NE(testing::fileContents(hub.door() / "bbs.log")
                .find("League: packet \"forged.gxl\": entry NODE1 1 rejected: bad signature"),
            std::string::npos)
      << testing::fileContents(hub.door() / "bbs.log");
  EXPECT_EQ(gax(hub, {"--league-table"}).out, hubTable.out);
}

// What a network does to a league: a member offline for rounds while the hub's pending
// packet for it is replaced, packets that arrive twice and out of order, a member's key
// replaced in the middle with its new roster line reaching the boards a round later,
// and a hub that loses its store and gets a member's history back by its checkpoint. Every board
// ends with one table, every game in it.
TEST_F(LeagueOverBinkd, OfflineMembersRepeatsAKeyReplacedAndALostStoreEndInOneTable) {
  playGame(hub, "ALICE");
  playGame(node1, "BOB");
  playGame(node2, "CAROL");
  startHubMailer();
  round({&node1, &node2});
  // NODE2 is offline for two rounds in which the others play on.
  playGame(node1, "BOB");
  round({&node1}, true);
  playGame(hub, "ALICE");
  round({&node1}, true);
  std::size_t waiting = 0;
  for (const auto& file : fs::directory_iterator(hub.mailer() / "packets")) {
    waiting += file.path().filename().string().starts_with("HUB-to-NODE2");
  }
  EXPECT_EQ(waiting, 1u) << "one pending packet for the member that is away";
  round({&node1, &node2}, true);
  round({&node1, &node2});
  expectOneTable("after NODE2 came back");

  // NODE1 replaces its key and plays with it before the coordinator's roster has it.
  CommandResult next = gax(node1, {"--league-keygen", "--next"});
  ASSERT_EQ(next.status, 0) << next.error;
  const std::string nextLine = next.out.substr(0, next.out.find('\n'));
  playGame(node1, "DAVE");
  round({&node1, &node2}, false, true);
  EXPECT_EQ(gax(hub, {"--league-table"}).out.find("DAVE"), std::string::npos);
  for (Board* board : boards) writeConfig(*board, roster(boards) + nextLine + "\n");
  round({&node1, &node2});
  round({&node1, &node2});
  const CommandResult afterKey = gax(hub, {"--league-table"});
  EXPECT_NE(afterKey.out.find("NODE1            DAVE PLAYER"), std::string::npos) << afterKey.out;
  expectOneTable("after the key was replaced");

  // NODE1 signs a checkpoint of its games; then the hub loses its store and what it
  // knew of its peers, and the members fill it again, NODE1's history by its checkpoint.
  ASSERT_EQ(gax(node1, {"--league-checkpoint"}).status, 0);
  fs::remove(hub.door() / "gaxleague.dat");
  fs::remove(hub.door() / "gaxleague.sum");
  fs::remove(hub.door() / "gaxleague.chk");
  for (int r = 0; r < 3; ++r) round({&node1, &node2});
  EXPECT_EQ(gax(hub, {"--league-table"}).out, afterKey.out);
  EXPECT_TRUE(fs::exists(hub.door() / "gaxleague.chk"));
  expectOneTable("after the hub lost its store");
}

// The members reach the hub through a carrier that cuts one session in three part way
// through: what a cut session did not carry goes on the next call, and the league ends
// in one table with every game.
TEST_F(LeagueOverBinkd, ACarrierThatCutsSessionsCostsCallsNotGames) {
  constexpr int kCutEvery = 3;
  constexpr std::size_t kCutAfterBytes = 700;
  CuttingProxy carrier(hubPort, kCutEvery, kCutAfterBytes);
  ASSERT_GT(carrier.port(), 0);
  for (Board* member : {&node1, &node2}) {
    writeFile(member->config(), binkdConfig(*member, hub, carrier.port(), {&node1, &node2}));
  }
  playGame(hub, "ALICE");
  playGame(node1, "BOB");
  playGame(node2, "CAROL");
  startHubMailer();
  const std::string everyone[] = {"ALICE PLAYER", "BOB PLAYER", "CAROL PLAYER"};
  auto complete = [&](const Board& board) {
    const std::string table = gax(board, {"--league-table"}).out;
    return std::all_of(std::begin(everyone), std::end(everyone), [&](const std::string& name) {
      return table.find(name) != std::string::npos;
    });
  };
  int rounds = 0;
  for (; rounds < 8 && !(complete(hub) && complete(node1) && complete(node2)); ++rounds) {
    for (Board* member : {&node1, &node2}) sendPacket(*member, hub, "flo");
    for (Board* member : {&node1, &node2}) sendPacket(hub, *member, "hlo");
    for (Board* member : {&node1, &node2}) {
      pollMayFail(*member, hub);
      importArrived(*member);
    }
    importArrived(hub);
  }
  EXPECT_GT(carrier.cut(), 0) << "the carrier cut no session";
  EXPECT_LT(rounds, 8);
  expectOneTable("over a carrier that cuts sessions");
}

}  // namespace
}  // namespace gax::e2e
