#include "frontend/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/test_door.h"
#include "frontend/score_file.h"
#include "platform/uart_registers.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using testing::ProgramExit;

const fs::path kDropFixtures = fs::path(GAX_TEST_FIXTURES) / "dropfiles";

TEST(StartUp, CommandTailInUpperCaseLettersOnly) {
  EXPECT_EQ(frontend::upperCasedTail("-qbbs -Cts /srv/bbs/node1 \xe9t\xe9"),
            "-QBBS -CTS /SRV/BBS/NODE1 \xe9T\xe9");
}

TEST(StartUp, OptionsAreFoundAnywhereInTheTail) {
  struct Case {
    const char* tail;
    bool wwiv, vbbs, qbbs, cts, stdio;
  } cases[] = {
      {"", false, false, false, false, false},
      {"-QBBS", false, false, true, false, false},
      {"-WWIV-VBBS", true, true, false, false, false},
      {"-CTSX", false, false, false, true, false},
      {"X-STDIOY -CTS", false, false, false, true, true},
      {"/NODE1 -QBBS -STDIO", false, false, true, false, true},
      {"WWIV QBBS", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    door::DoorSession s;
    s.ctsFlow = true;  // every flag is set afresh
    frontend::setOptionFlags(s, c.tail);
    EXPECT_EQ(s.wwivOption, c.wwiv) << c.tail;
    EXPECT_EQ(s.vbbsOption, c.vbbs) << c.tail;
    EXPECT_EQ(s.qbbsOption, c.qbbs) << c.tail;
    EXPECT_EQ(s.ctsFlow, c.cts) << c.tail;
    EXPECT_EQ(s.stdioOption, c.stdio) << c.tail;
  }
}

TEST(StartUp, DropFileLocationFromTheArguments) {
  const fs::path node = kDropFixtures / "enigma";
  const fs::path file = kDropFixtures / "maximus" / "Dorinfo1.Def";

  door::DropFileLocation none = frontend::dropFileLocationFrom({"-QBBS", "/no/such/place"});
  EXPECT_EQ(none.directory, fs::path("."));
  EXPECT_FALSE(none.explicitFile);

  door::DropFileLocation inNode = frontend::dropFileLocationFrom({"-QBBS", node.string()});
  EXPECT_EQ(inNode.directory, node);
  EXPECT_FALSE(inNode.explicitFile);

  door::DropFileLocation named = frontend::dropFileLocationFrom({file.string(), "-qbbs"});
  EXPECT_EQ(named.explicitFile, file);
}

class WholeSession : public ::testing::Test {
 protected:
  WholeSession() {
    std::string pattern = (fs::temp_directory_path() / "gax-session-XXXXXX").string();
    home = mkdtemp(pattern.data());
    t.door.homeDirectory = home;
    t.door.session = door::DoorSession{};
  }
  ~WholeSession() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  ProgramExit run(std::vector<std::string> arguments) {
    t.process.setArguments(std::move(arguments));
    try {
      frontend::runProgram(t.door, [this](const door::DoorSession& s) {
        ++wired;
        wiredLocal = s.localMode;
      });
    } catch (const ProgramExit& exit) {
      return exit;
    }
  }

  testing::TestDoor t;
  fs::path home;
  int wired = 0;
  bool wiredLocal = false;
};

TEST_F(WholeSession, LocalSessionFromStartToQuit) {
  t.door.session.soundOn = true;  // every start begins with the sound off
  t.waiter.at(1, [this] { t.keyboard.pushText("q"); });
  ProgramExit exit = run({});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(wired, 1);
  EXPECT_TRUE(wiredLocal);
  EXPECT_EQ(t.screen.lines(), "Running in LOCAL Mode.\n");
  const std::string& out = t.console.output();
  EXPECT_TRUE(
      out.starts_with(t.door.strings.ansiNormal + "\x1b[44;37m\x1b[2J\r\nGAX! ver 1.31\r\n"));
  EXPECT_NE(out.find("S. Sound On/Off [Off]\r\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("Select [60 mins]: Q\r\n\r\nReturning to DOS...\r\n"));
  EXPECT_EQ(t.door.session.idleLimit, 32000);
  EXPECT_EQ(t.uart.accessCount(), 0);
}

TEST_F(WholeSession, RemoteCallerOnStandardInputAndOutput) {
  std::string dante = frontend::encodeScoreRecord({9, 3, 1, "DANTE ALIGHIERI"});
  std::ofstream(home / "gaxscore.dat", std::ios::binary)
      << frontend::encodeScoreRecord({1, 1, 1, "One"})
      << frontend::encodeScoreRecord({1, 2, 1, "Two"}) << dante;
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
  EXPECT_EQ(t.uart.interruptEnableWrites(), std::vector<std::uint8_t>{0});
  EXPECT_EQ(t.screen.lines(), "QBBS/RBBS Mode Confirmed.\n");
  const std::string& sent = t.uart.sent();
  EXPECT_TRUE(
      sent.starts_with(t.door.strings.ansiNormal + "\x1b[44;37m\x1b[2J\r\n\f\r\nGAX! ver 1.31"))
      << "nothing goes to the caller before the menu";
  EXPECT_TRUE(sent.ends_with("Select [60 mins]: Q\r\n\r\nReturning to ENiGMA Test Board...\r\n"));
}

TEST_F(WholeSession, ChainTxtMinutesInThePrompt) {
  t.waiter.at(1, [this] { t.uart.pushInput("q"); });
  ProgramExit exit = run({"-WWIV", (kDropFixtures / "wwiv5").string(), "-STDIO"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.door.session.userNumber, 12);
  EXPECT_EQ(t.screen.lines(), "WWIV Mode Confirmed.\n");
  EXPECT_TRUE(
      t.uart.sent().ends_with("Select [90 mins]: Q\r\n\r\nReturning to Gotham City BBS...\r\n"));
}

TEST_F(WholeSession, MissingDropFileEndsBeforeTheMenu) {
  ProgramExit exit = run({"-QBBS", home.string()});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.screen.lines(), "Missing DORINFO1.DEF.\n");
  EXPECT_EQ(t.console.output(), "");
  EXPECT_EQ(wired, 0);
}

}  // namespace
}  // namespace gax
