/*
 * Checks how the door starts and how a whole session runs, from the raw argument list to the exit
 * status. The StartUp tests call the parsing functions directly: arguments become a CommandLine,
 * its options go into the session, and its places become a drop file location. The WholeSession
 * tests send the same arguments through runProgram on test doubles and receive the exit as a
 * ProgramExit value. Keys are scheduled on the waiter before the run, because control comes back
 * only once the program has ended.
 */
#include "frontend/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "platform/uart/registers.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using testing::ProgramExit;

const fs::path kDropFixtures = fs::path(GAX_TEST_FIXTURES) / "dropfiles";

TEST(StartUp, OptionsAreWholeArgumentsInAnyCase) {
  // A case a row reads better than a field a row.
  // clang-format off
  struct Case {
    std::vector<std::string> arguments;
    // The rows are filled by position, so a flag added here has to be added at the same place in
    // every row.
    bool wwiv, vbbs, qbbs, door32, doorSys, cts, stdio, utf8;
    // Unknown options are expected in the order and spelling they were typed. The row with an
    // empty argument expects it in neither this list nor `places`.
    std::vector<std::string> unknown;
    std::vector<std::string> places;
  } cases[] = {
      {{}, false, false, false, false, false, false, false, false, {}, {}},
      {{"-qbbs", "-Stdio"}, false, false, true, false, false, false, true, false, {}, {}},
      {{"-WWIV", "-vbbs", "-cts"}, true, true, false, false, false, true, false, false, {}, {}},
      {{"-door32", "-DOORSYS", "-utf8"}, false, false, false, true, true, false, false, true, {}, {}},
      // A path that holds an option's letters is a path.
      {{"-QBBS", "/srv/bbs-stdio/node1"},
       false, false, true, false, false, false, false, false, {}, {"/srv/bbs-stdio/node1"}},
      {{"/bbs/-CTS/x", "door32.sys"},
       false, false, false, false, false, false, false, false, {}, {"/bbs/-CTS/x", "door32.sys"}},
      // Options run together, or with more letters, are none of the known ones.
      {{"-WWIV-VBBS", "-CTSX", "-", "-stdio2"},
       false, false, false, false, false, false, false, false,
       {"-WWIV-VBBS", "-CTSX", "-", "-stdio2"}, {}},
      {{"WWIV", "", "-QBBS"}, false, false, true, false, false, false, false, false, {}, {"WWIV"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The brackets keep an empty argument visible in a failure message, as [WWIV][][-QBBS].
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const frontend::CommandLine line = frontend::parseCommandLine(c.arguments);
    door::DoorSession s;
    // Starting these at true makes a row that expects false prove that applyOptions writes the
    // false, rather than that nobody touched the default.
    s.ctsFlow = s.stdioOption = s.utf8Option = true;  // every flag is set afresh
    frontend::applyOptions(line, s);
    EXPECT_EQ(s.wwivOption, c.wwiv);
    EXPECT_EQ(s.vbbsOption, c.vbbs);
    EXPECT_EQ(s.qbbsOption, c.qbbs);
    EXPECT_EQ(s.door32Option, c.door32);
    EXPECT_EQ(s.doorSysOption, c.doorSys);
    EXPECT_EQ(s.ctsFlow, c.cts);
    EXPECT_EQ(s.stdioOption, c.stdio);
    EXPECT_EQ(s.utf8Option, c.utf8);
    EXPECT_EQ(line.unknownOptions, c.unknown);
    EXPECT_EQ(line.places, c.places);
    EXPECT_FALSE(line.help);
    EXPECT_FALSE(line.version);
  }
}

TEST(StartUp, HelpVersionAndWarnings) {
  // The last argument carries an escape byte. Its warning shows ? in that place, so a typed
  // control sequence cannot act on the terminal that prints the warning.
  const frontend::CommandLine line =
      frontend::parseCommandLine({"--Help", "--VERSION", "-bogus", "-x\x1b[2J"});
  EXPECT_TRUE(line.help);
  EXPECT_TRUE(line.version);
  EXPECT_EQ(
      frontend::unknownOptionWarnings(line),
      (std::vector<std::string>{"gax: unknown option -bogus ignored (gax --help lists them)",
                                "gax: unknown option -x?[2J ignored (gax --help lists them)"}));
  const std::string usage = frontend::usageText();
  for (const char* part : {"-QBBS", "-WWIV", "-VBBS", "-DOOR32", "-DOORSYS", "-STDIO", "-CTS",
                           "-UTF8", "GAX_COM<n>", "gaxscore.dat", "bbs.log", "GAX.INS"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

TEST(StartUp, DropFileLocationFromTheArguments) {
  const fs::path node = kDropFixtures / "enigma";
  const fs::path file = kDropFixtures / "maximus" / "Dorinfo1.Def";

  // With no place given, the directory is the current one and both optional paths stay unset.
  door::DropFileLocation none = frontend::dropFileLocationFrom({"-QBBS"});
  EXPECT_EQ(none.directory, fs::path("."));
  EXPECT_FALSE(none.explicitFile);
  EXPECT_FALSE(none.missingArgument);

  // A node that is not there is reported, not replaced by the current directory's.
  for (const char* gone : {"/no/such/place", "node2/DORINFO2.DEF"}) {
    // The place that does not exist comes before one that does, so this also shows that a good
    // later argument does not hide the bad one. The relative path counts as missing only while the
    // working directory has no such entry.
    door::DropFileLocation missing = frontend::dropFileLocationFrom({"-QBBS", gone, node.string()});
    EXPECT_EQ(missing.missingArgument, fs::path(gone));
  }

  // What the argument is on disk decides its role: an existing directory becomes `directory`,
  // while an existing file, as below, becomes `explicitFile`.
  door::DropFileLocation inNode = frontend::dropFileLocationFrom({"-QBBS", node.string()});
  EXPECT_EQ(inNode.directory, node);
  EXPECT_FALSE(inNode.explicitFile);

  door::DropFileLocation named = frontend::dropFileLocationFrom({file.string(), "-qbbs"});
  EXPECT_EQ(named.explicitFile, file);
}

// A symbolic link loop names something, out of reach: it is neither missing nor the
// node directory, and the loader is to say why.
TEST(StartUp, ArgumentThatIsALinkLoopIsUnreachableNotMissing) {
  testing::TempDirectory here;
  // The link's target is its own name, resolved in its own directory, so following it never ends.
  // The system then reports an error other than "not found".
  const fs::path loop = here.path() / "node1";
  fs::create_symlink("node1", loop);
  door::DropFileLocation location = frontend::dropFileLocationFrom({"-QBBS", loop.string()});
  EXPECT_EQ(location.unreachableArgument, loop);
  EXPECT_FALSE(location.missingArgument);
  EXPECT_FALSE(location.explicitFile);
  EXPECT_EQ(location.directory, fs::path("."));
}

// Gives each test a door on doubles with a temporary home directory of its own, and records
// whether and how the program got as far as wiring the session.
class WholeSession : public ::testing::Test {
 protected:
  WholeSession() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "gax-session-XXXXXX").string();
    home = mkdtemp(pattern.data());
    t.door.homeDirectory = home;
    t.door.session = door::DoorSession{};
  }
  ~WholeSession() override {
    // The overload that takes an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // Runs one session to its end. The arguments go through the process double and are parsed again
  // from there, and the ProgramExit that ends the program is turned into the return value. Any
  // other exception type passes through and fails the test.
  ProgramExit run(std::vector<std::string> arguments,
                  const frontend::Settings& settings = frontend::Settings{}) {
    t.process.setArguments(std::move(arguments));
    try {
      frontend::runProgram(
          t.door, frontend::parseCommandLine(t.process.arguments()),
          [this](const door::DoorSession& s) {
            // The mode is copied at the moment of wiring, when the drop file has already decided
            // whether the caller is local.
            ++wired;
            wiredLocal = s.localMode;
          },
          nullptr, settings);
    } catch (const ProgramExit& exit) {
      return exit;
    }
  }

  testing::TestDoor t;
  fs::path home;
  // Stays 0 when the program ends before a session is wired, as it does with a missing drop file.
  int wired = 0;
  bool wiredLocal = false;
};

TEST_F(WholeSession, LocalSessionFromStartToQuit) {
  t.door.session.soundOn = true;  // every start begins with the sound off
  // The key is pushed from inside the first wait, so everything the program does before that has
  // to work without input.
  t.waiter.at(1, [this] { t.keyboard.pushText("q"); });
  ProgramExit exit = run({});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(wired, 1);
  EXPECT_TRUE(wiredLocal);
  EXPECT_EQ(t.screen.lines(), "Running in LOCAL Mode.\n");
  const std::string& out = t.console.output();
  EXPECT_TRUE(
      out.starts_with(t.door.strings.ansiNormal + "\x1b[44;37m\x1b[2J\r\nGAX! ver 1.31\r\n"));
  // This line is where the sound flag set to true above would show if start-up did not reset it.
  EXPECT_NE(out.find("S. Sound On/Off [Off]\r\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("Select [60 mins]: Q\r\n\r\nReturning to DOS...\r\n"));
  EXPECT_EQ(t.door.session.idleLimit, 32000);
  // A local session must not touch the serial port at all, not even to initialise it.
  EXPECT_EQ(t.uart.accessCount(), 0);
}

// The sysop's idle limit is the door's: a silent caller at the menu is hung up on
// once it has passed (30 s, 3000 polls of 10 ms, not the door's own 32000), and not
// before.
TEST_F(WholeSession, TheSettingsIdleLimitHangsUpASilentCaller) {
  // 30 s is 30000 ms, and at 10 ms a poll that makes 3000 polls.
  constexpr long kLimit = 3000;
  frontend::Settings settings;
  settings.idleLimitSeconds = 30;
  bool waitedToTheLimit = false;
  // The two callbacks bracket the limit. Poll 2999 must be reached, and poll 3100 throws, so a
  // session that never hangs up fails here instead of running on.
  t.waiter.at(kLimit - 1, [&] { waitedToTheLimit = true; });
  t.waiter.at(kLimit + 100, [] { throw std::runtime_error("the idle limit never ended it"); });
  ProgramExit exit = run({}, settings);
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(waitedToTheLimit) << "hung up before the limit";
  EXPECT_EQ(t.door.session.idleLimit, kLimit);
}

TEST_F(WholeSession, RemoteCallerOnStandardInputAndOutput) {
  // This record is written third in the file and carries number 3, the number the session is
  // expected to find for the name in the drop file.
  std::string dante = scores::encodeScoreRecord({9, 3, 1, "DANTE ALIGHIERI"});
  std::ofstream(home / "gaxscore.dat", std::ios::binary)
      << scores::encodeScoreRecord({1, 1, 1, "One"}) << scores::encodeScoreRecord({1, 2, 1, "Two"})
      << dante;
  t.clock.setTime(23, 30, 41);
  t.waiter.at(1, [this] { t.uart.pushInput("Q"); });
  ProgramExit exit = run({"-qbbs", "-stdio", (kDropFixtures / "enigma").string()});
  EXPECT_EQ(exit.status, 0);
  const door::DoorSession& s = t.door.session;
  EXPECT_EQ(s.userName, "DANTE ALIGHIERI");
  EXPECT_EQ(s.userNumber, 3);
  EXPECT_FALSE(s.localMode);
  EXPECT_TRUE(s.stdioOption);
  EXPECT_EQ(s.startSecondOfMinute, 41) << "the caller's minutes turn with the wall clock's";
  EXPECT_EQ(wired, 1);
  EXPECT_FALSE(wiredLocal);
  // Exactly one write is expected, and its zero leaves all of the UART's interrupts disabled.
  EXPECT_EQ(t.uart.interruptEnableWrites(), std::vector<std::uint8_t>{0});
  EXPECT_EQ(t.screen.lines(), "QBBS/RBBS Mode Confirmed.\n");
  const std::string& sent = t.uart.sent();
  // The caller's line gets a form feed and a move to row 2 after the clear, which the local
  // console's output does not contain.
  EXPECT_TRUE(sent.starts_with(t.door.strings.ansiNormal +
                               "\x1b[44;37m\x1b[2J\r\n\f\r\n\x1b[2;1HGAX! ver 1.31"))
      << "nothing goes to the caller before the menu";
  EXPECT_TRUE(sent.ends_with("Select [60 mins]: Q\r\n\r\nReturning to ENiGMA Test Board...\r\n"));
}

TEST_F(WholeSession, ChainTxtMinutesInThePrompt) {
  t.waiter.at(1, [this] { t.uart.pushInput("q"); });
  // The place stands between two options here, so options after a place are still read.
  ProgramExit exit = run({"-WWIV", (kDropFixtures / "wwiv5").string(), "-STDIO"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.door.session.userNumber, 12);
  EXPECT_EQ(t.screen.lines(), "WWIV Mode Confirmed.\n");
  EXPECT_TRUE(
      t.uart.sent().ends_with("Select [90 mins]: Q\r\n\r\nReturning to Gotham City BBS...\r\n"));
}

TEST_F(WholeSession, MissingDropFileEndsBeforeTheMenu) {
  // The home directory exists but is empty, so it is accepted as a place and the drop file inside
  // it is what is missing.
  ProgramExit exit = run({"-QBBS", home.string()});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.screen.lines(), "Missing DORINFO1.DEF.\n");
  EXPECT_EQ(t.console.output(), "");
  EXPECT_EQ(wired, 0);
}

}  // namespace
}  // namespace gax
