/*
 * Runs the whole main menu on fake devices and compares what the console and the caller receive,
 * mostly byte for byte. A test hands its keys to run(), which starts the menu in a new door
 * context; PromptedKeys stands in for the door's waiting and feeds the next keys when the menu
 * waits with nothing left to read. The menu ends by throwing ProgramExit, which run() catches to
 * give the test the exit status and the session as it stood. The devices, the home directory and
 * the counters live as long as the fixture, so a test that runs the menu several times clears the
 * output between runs, while scores add up.
 */
#include "frontend/main_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "doubles/test_door.h"
#include "frontend/scoreboard.h"
#include "platform/event_waiter.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using testing::ProgramExit;

// Attributes reset, then blue background and white text.
const std::string kNormal = "\x1b[0m\x1b[44m\x1b[37m";
const std::string kPressAnyKey = "<Press Any KEY> ";

// The menu screen as the console shows it, up to and with the prompt.
std::string menuScreen(const std::string& soundLabel, bool toCaller = false, int minutes = 60) {
  // The caller's copy differs from the console's only by the form feed and the cursor move to row
  // 2, column 1, after the screen is cleared.
  std::string screen = kNormal + "\x1b[44;37m\x1b[2J\r\n";
  if (toCaller) screen += "\f\r\n\x1b[2;1H";
  screen += "GAX! ver 1.31\r\n\r\n";
  for (std::string_view credit : frontend::kCreditLines) screen += std::string(credit) + "\r\n";
  screen +=
      "\r\n"
      "I. Instructions for GAX\r\n"
      "V. Visit Scoreboard\r\n"
      "C. Play GAX Against The Computer\r\n"
      "H. Play GAX Against the SysOp\r\n"
      "S. Sound On/Off [" +
      soundLabel +
      "]\r\n"
      "Q. Exit\r\n"
      "\r\n"
      "Select [" +
      std::to_string(minutes) + " mins]: ";
  return screen;
}

// The echo is a capital Q even when a small q was typed.
const std::string kQuit = "Q\r\n\r\nReturning to Test BBS...\r\n";

// Keys typed the way a person answers prompts: the next one only once the program
// waits for a key with nothing left to read, so that no key is lost to the pause check
// after a line. A sysop can answer a page at a given step.
class PromptedKeys : public platform::EventWaiter {
 public:
  explicit PromptedKeys(testing::TestDoor& t) : t_(t) {}

  void type(std::vector<std::string> keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void answerPageAt(long step) { answerAt_ = step; }

  // Each call counts as one wait and reports one tick, so idle time passes without real time. One
  // element of keys_ is pushed per wait, whole: "q" is a single key, while a longer string arrives
  // as a burst of keys that are all waiting at once. With keys_ empty the waits go on and the idle
  // limit can run out.
  std::int32_t waitForInputTicks(std::int32_t) override {
    ++inputWaits;
    if (keys_.empty() || !nothingWaiting()) return 1;
    if (t_.door.session.localMode) {
      t_.keyboard.pushText(keys_.front());
    } else {
      t_.uart.pushInput(keys_.front());
    }
    keys_.pop_front();
    return 1;
  }
  void waitForOutput(std::chrono::milliseconds) override {}
  void waitSecondsOrLocalKey(int) override {}
  // While answerAt_ is unset it equals no step, so the page goes unanswered. The answering space
  // goes to the local keyboard, even when the caller is remote, because the sysop sits there.
  void waitPageStep() override {
    if (++pageSteps == answerAt_) t_.keyboard.pushText(" ");
  }

  bool allTyped() const { return keys_.empty(); }
  long inputWaits = 0;
  long pageSteps = 0;

 private:
  bool nothingWaiting() const { return t_.keyboard.empty() && t_.uart.pendingInput() == 0; }

  testing::TestDoor& t_;
  std::deque<std::string> keys_;
  std::optional<long> answerAt_;
};

class MainMenu : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's in the string itself, so it needs a buffer it may
  // change.
  MainMenu() {
    std::string pattern = (fs::temp_directory_path() / "gax-menu-XXXXXX").string();
    home = mkdtemp(pattern.data());
  }
  ~MainMenu() override {
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // Runs the menu in a session of its own on the test's devices, with `keys` typed in turn.
  ProgramExit run(bool remote, std::vector<std::string> keys) {
    remote ? t.remote() : t.local();
    // The devices are the fixture's, but the waiter is keys_, and the context is new for each run.
    // Its session is a copy of t.door.session, so what one run changes, such as the sound, does
    // not carry over to the next.
    door::DoorContext door(door::Devices{t.uart, t.console, t.keyboard, t.screen, t.speaker,
                                         t.clock, keys_, t.memory, t.random, t.process});
    door.session = t.door.session;
    door.homeDirectory = home;
    keys_.type(std::move(keys));
    try {
      frontend::runMainMenu(door);
    } catch (const ProgramExit& exit) {
      // The context stands outside the try block and is still alive here, so its final session can
      // be kept for the test. Keys left over would mean that the menu ended earlier than the test
      // meant it to.
      session = door.session;
      EXPECT_TRUE(keys_.allTyped()) << "the menu ended before every key was typed";
      return exit;
    }
  }

  // What the console showed between the echo of the first key and the next menu.
  std::string afterFirstEcho() {
    // The 3 skips the echoed letter with its CR and LF. This holds only for a first menu with
    // sound off and 60 minutes, on a console cleared before the run. If no second menu follows,
    // the rest of the output is returned.
    const std::string& out = t.console.output();
    std::size_t start = menuScreen("Off").size() + 3;
    std::size_t next = out.find(kNormal + "\x1b[44;37m\x1b[2J\r\nGAX! ver 1.31", start);
    return out.substr(start, next == std::string::npos ? std::string::npos : next - start);
  }

  std::string readFile(const std::string& name) {
    std::ifstream in(home / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TestDoor t;
  PromptedKeys keys_{t};
  fs::path home;
  door::DoorSession session;
};

// A local session must not touch the serial port at all, not even to look at its state.
TEST_F(MainMenu, LocalPassByteForByte) {
  ProgramExit exit = run(false, {"q"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.console.output(), menuScreen("Off") + kQuit);
  EXPECT_EQ(t.uart.accessCount(), 0);
}

TEST_F(MainMenu, RemotePassByteForByte) {
  ProgramExit exit = run(true, {"Q"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.uart.sent(), menuScreen("Off", true) + kQuit);
  EXPECT_EQ(t.console.output(), menuScreen("Off") + kQuit);
  EXPECT_TRUE(t.uart.dtr()) << "quitting leaves DTR up for the board";
}

// A negative number of minutes is shown without its sign: -3 gives 3.
TEST_F(MainMenu, MinutesLeftWithoutTheSignPosition) {
  EXPECT_EQ(frontend::menuPrompt(45), "Select [45 mins]: ");
  EXPECT_EQ(frontend::menuPrompt(0), "Select [0 mins]: ");
  EXPECT_EQ(frontend::menuPrompt(-3), "Select [3 mins]: ");

  t.door.session.minutesAllowed = 45;
  run(false, {"q"});
  EXPECT_EQ(t.console.output(), menuScreen("Off", false, 45) + kQuit);
}

// At most 79 characters, so that a line does not fill the last column of an 80-column screen.
TEST_F(MainMenu, CreditLinesFitTheScreen) {
  for (std::string_view credit : frontend::kCreditLines) {
    EXPECT_FALSE(credit.empty());
    EXPECT_LT(credit.size(), 80U) << credit;
  }
}

// These keys come one per wait, so each gets its own echo and its own redraw, unlike a run of keys
// that is already waiting.
TEST_F(MainMenu, KeysThatSelectNothingDrawTheMenuAgainAtOnce) {
  run(true, {"x", "1", " ", "q"});
  EXPECT_EQ(t.console.output(), menuScreen("Off") + "X\r\n" + menuScreen("Off") + "1\r\n" +
                                    menuScreen("Off") + " \r\n" + menuScreen("Off") + kQuit);
}

// Only the line end is shown for such a key, and the menu is drawn again; the byte itself must not
// reach the caller either.
TEST_F(MainMenu, ControlBytesAndDeleteAreNotEchoed) {
  run(true, {"\x05", "\x0e", "\x7f", "q"});
  const std::string again = "\r\n" + menuScreen("Off");
  EXPECT_EQ(t.console.output(), menuScreen("Off") + again + again + again + kQuit);
  EXPECT_EQ(t.uart.sent().find('\x0e'), std::string::npos);
  EXPECT_EQ(t.uart.sent().find('\x05'), std::string::npos);
}

TEST_F(MainMenu, RunOfWaitingKeysThatChooseNothingRedrawsTheMenuOnce) {
  struct Case {
    const char* name;
    std::string keys;
    std::string echo;  // of the first key
  };
  // The paste leaves out the letters I, V, C, H, S and Q, as any of them would choose something.
  // Only the first key is echoed, as a capital if it is a letter, and a control byte gives no
  // echo. The 3000 x's show that the length of the run adds no redraws.
  const std::vector<Case> cases{
      {"a plain paste", "xyz 1234567890 abdefg jklmnortuwxyz, ekt.", "X"},
      {"control bytes and DEL", "\x05\x0e\x7f\x01\x1b", ""},
      {"a key held down", std::string(3000, 'x'), "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.console.clear();
    t.uart.clearSent();
    // The choosing key behind the run is kept, and chooses after the one redraw.
    run(true, {c.keys + "q"});
    EXPECT_EQ(t.console.output(), menuScreen("Off") + c.echo + "\r\n" + menuScreen("Off") + kQuit);
  }
}

// Three presses take the sound from Off to On, Off and On again, so the session ends with it on.
// Small and capital letters do the same.
TEST_F(MainMenu, SoundToggleRedrawsTheMenuWithTheNewWord) {
  run(false, {"s", "S", "s", "q"});
  EXPECT_EQ(t.console.output(), menuScreen("Off") + "S\r\n" + menuScreen("On") + "S\r\n" +
                                    menuScreen("Off") + "S\r\n" + menuScreen("On") + kQuit);
  EXPECT_TRUE(session.soundOn);
  EXPECT_EQ(session.soundLabel, "On");
}

TEST_F(MainMenu, InstructionsThenAKeyThenTheMenu) {
  std::ofstream(home / "GAX.INS", std::ios::binary) << "\x1b[1mRules\r\nMore rules\r\n";
  for (const char* key : {"i", "I"}) {
    SCOPED_TRACE(key);
    t.console.clear();
    t.uart.clearSent();
    run(true, {key, " ", "q"});
    EXPECT_EQ(afterFirstEcho(), kNormal + "\x1b[2J\x1b[1mRules\r\nMore rules\r\n" + kPressAnyKey);
    // The caller's clear is followed by the form feed and cursor move, which the console does not
    // get.
    EXPECT_NE(t.uart.sent().find("I\r\n" + kNormal + "\x1b[2J\f\r\n\x1b[2;1H\x1b[1mRules"),
              std::string::npos);
  }
}

TEST_F(MainMenu, MissingInstructionsAreReportedAndLogged) {
  run(false, {"i", " ", "q"});
  // The message on the screen has a space before its line end; the line in the log has none.
  EXPECT_EQ(afterFirstEcho(), kNormal + "\x1b[2JFile: GAX.INS missing. \r\n" + kPressAnyKey);
  EXPECT_EQ(readFile("bbs.log"), "931221 12:00:00 File: GAX.INS missing.\r\n");
}

TEST_F(MainMenu, ScoreboardThenAKeyThenTheMenu) {
  // One stored result gives the row its values: high score 30, user 5, one game.
  scores::storeResult(home / "gaxscore.dat", 5, "NIGHT OWL", 30);
  for (const char* key : {"v", "V"}) {
    SCOPED_TRACE(key);
    t.console.clear();
    run(false, {key, " ", "q"});
    EXPECT_EQ(afterFirstEcho(), kNormal + "\x1b[2JGAX High Scores\r\n\r\n\x1b[1m" +
                                    "Handle              User   High Score   Games" + kNormal +
                                    "\r\n" + frontend::formatScoreRow({30, 5, 1, "NIGHT OWL"}) +
                                    "\r\n" + kPressAnyKey);
  }
}

TEST_F(MainMenu, UnansweredPageThenAKeyThenTheMenu) {
  for (const char* key : {"h", "H"}) {
    SCOPED_TRACE(key);
    t.uart.clearSent();
    run(true, {key, " ", "q"});
    EXPECT_NE(t.uart.sent().find("H\r\nPaging SYSOP...\r\nSorry, SYSOP Not Available.\r\n" +
                                 kPressAnyKey + kNormal),
              std::string::npos);
  }
  // Each unanswered page takes 5001 steps, and the counter runs on over both runs because keys_
  // belongs to the fixture.
  EXPECT_EQ(keys_.pageSteps, 2 * 5001);
}

TEST_F(MainMenu, GameAgainstTheComputerIsRecorded) {
  // The caller quits at the first prompt: the pieces stand at 2 and 2, a tie that goes to
  // the computer, and the caller's 2 is recorded.
  for (const char* key : {"c", "C"}) {
    SCOPED_TRACE(key);
    t.console.clear();
    run(false, {key, "q", " ", "q"});
    std::string game = afterFirstEcho();
    EXPECT_NE(game.find("The Computer WINS!"), std::string::npos);
    EXPECT_TRUE(game.ends_with(kPressAnyKey)) << game;
  }
  // Both runs write to the same home directory, so there is one record, with 2 games and the high
  // score still 2 for user 7.
  EXPECT_EQ(readFile("gaxscore.dat"), scores::encodeScoreRecord({2, 7, 2, "Test Caller"}));
}

TEST_F(MainMenu, AnsweredPageLeadsToAGameAgainstTheSysop) {
  // The sysop's key comes at the third step. Paging must stop there, and the caller's q then quits
  // the game that has started, not the menu.
  keys_.answerPageAt(3);
  run(true, {"h", "q", " ", "q"});
  std::string after = afterFirstEcho();
  EXPECT_EQ(after.find("Sorry"), std::string::npos);
  EXPECT_NE(after.find("The SysOp WINS!"), std::string::npos);
  EXPECT_TRUE(after.ends_with(kPressAnyKey)) << after;
  EXPECT_EQ(keys_.pageSteps, 3);
  EXPECT_EQ(readFile("gaxscore.dat"), scores::encodeScoreRecord({2, 7, 1, "Test Caller"}));
}

// With no keys to type, each wait passes one tick until the menu gives up. DTR is dropped, and no
// farewell is printed, unlike after Q.
TEST_F(MainMenu, IdleCallerIsHungUpOn) {
  ProgramExit exit = run(true, {});
  EXPECT_EQ(exit.status, 0);
  EXPECT_FALSE(t.uart.dtr());
  EXPECT_EQ(t.console.output(), menuScreen("Off"));
  EXPECT_EQ(t.uart.sent(), menuScreen("Off", true));
  EXPECT_GE(keys_.inputWaits, 32000) << "the whole idle limit";
}

// The console still gets the menu text, but only up to the prompt, and the menu must not wait for
// a key even once.
TEST_F(MainMenu, CallerGoneWhileTheMenuIsDrawnEndsWithoutAPrompt) {
  t.uart.dropCarrier();
  ProgramExit exit = run(true, {});
  EXPECT_EQ(exit.status, 0);
  EXPECT_FALSE(t.uart.dtr());
  EXPECT_EQ(t.uart.sent().find("GAX!"), std::string::npos) << "only the raw form feed";
  const std::string screen = menuScreen("Off");
  EXPECT_EQ(t.console.output(), screen.substr(0, screen.find("Select [")));
  EXPECT_EQ(keys_.inputWaits, 0);
}

}  // namespace
}  // namespace gax
