/*
 * Checks how door::loadDropFile turns a board's CHAIN.TXT or DORINFO1.DEF into the caller's
 * session, and how the two number helpers behind it parse and round. A typical test sets the
 * session options first, because they choose which file is read, then writes generated text into a
 * temporary directory, runs the loader and inspects the session and the screen, UART, waiter and
 * speaker doubles. Where the loader ends the program, the test catches ProgramExit and looks at
 * its status and message. Tests that run a table of cases often build a new TestDoor per case, so
 * that one case's session and output cannot colour the next.
 */
#include "door/drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "door/drop_file_numbers.h"
#include "door/drop_text.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "platform/uart/registers.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
namespace uart = platform::uart;
using testing::ProgramExit;

// GAX_TEST_FIXTURES must be a string literal defined by the build. The explicit fs::path is needed
// because operator/ does not join two plain literals.
const fs::path kDropFixtures = fs::path(GAX_TEST_FIXTURES) / "dropfiles";

using testing::TempDirectory;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// loader sees the whole content. Binary mode keeps the line ends exactly as the test wrote them,
// and an existing file is overwritten.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The last line gets a line end too, so a text of 28 lines has 28 finished lines and no partial
// one.
std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

// A CHAIN.TXT of `lineCount` lines: a remote caller on COM1 unless `changes` says otherwise.
// The drop-file option of a board that writes CHAIN.TXT, or of one that writes
// DORINFO1.DEF.
void readChainOrDorinfo(testing::TestDoor& t, bool chain) {
  t.door.session.wwivOption = chain;
  t.door.session.qbbsOption = !chain;
}

// Loads the drop file of `directory`, the score file knowing every caller as number 1.
void loadFrom(testing::TestDoor& t, const fs::path& directory) {
  door::loadDropFile(
      t.door, {directory, std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
      [](const door::DoorSession&) {});
}

std::string chainText(const std::map<int, std::string>& changes = {}, int lineCount = 29,
                      const std::string& lineEnd = "\r\n") {
  std::map<int, std::string> fields{{1, "12"},    {2, "Dark Knight"}, {15, "1"},
                                    {16, "5430"}, {21, "1"},          {22, "Gotham City BBS"}};
  // Changes replace a default or add a line, so {{15, "0"}} alone turns the remote call into a
  // local one. A change to a line beyond lineCount has no effect.
  for (const auto& [line, text] : changes) fields[line] = text;
  std::vector<std::string> lines;
  for (int line = 1; line <= lineCount; ++line) {
    lines.push_back(fields.contains(line) ? fields[line] : "0");
  }
  return joinLines(lines, lineEnd);
}

std::string dorinfoText(const std::map<int, std::string>& changes = {}, int lineCount = 12) {
  std::map<int, std::string> fields{
      {1, "Owl's Nest"}, {4, "COM1"}, {7, "JANE"}, {8, "DOE"}, {12, "45"}};
  for (const auto& [line, text] : changes) fields[line] = text;
  std::vector<std::string> lines;
  for (int line = 1; line <= lineCount; ++line) {
    lines.push_back(fields.contains(line) ? fields[line] : "x");
  }
  return joinLines(lines, "\r\n");
}

// The door and the directory live for one test, so several load() calls in a test share the
// session and the doubles. Tests that compare the whole screen therefore load once or use a new
// TestDoor for each load.
class DropFileLoader : public ::testing::Test {
 protected:
  // Sets all four options, so a second call in the same test also clears what the first one set;
  // leaving out stdio switches it off again.
  void useOptions(bool wwiv, bool vbbs, bool qbbs, bool stdio = false) {
    door::DoorSession& session = t.door.session;
    session.wwivOption = wwiv;
    session.vbbsOption = vbbs;
    session.qbbsOption = qbbs;
    session.stdioOption = stdio;
  }

  void load(const door::DropFileLocation& location) {
    door::loadDropFile(t.door, location, lookup_, known_);
  }
  void load() { load(door::DropFileLocation{dir.path(), std::nullopt}); }

  // ADD_FAILURE records the failure without leaving the function, so a default ProgramExit is
  // returned and the caller's own checks still run.
  ProgramExit loadExpectingEnd() {
    try {
      load();
    } catch (const ProgramExit& exit) {
      return exit;
    }
    ADD_FAILURE() << "the loader did not end the program";
    return {};
  }

  testing::TestDoor t;
  TempDirectory dir;
  // Names in the order the loader asked for them. It stays empty when the loader takes the number
  // from the file, as with a CHAIN.TXT whose number fits.
  std::vector<std::string> namesLookedUp;
  int callerKnownCalls = 0;
  std::string screenWhenCallerKnown;

 private:
  door::UserNumberLookup lookup_ = [this](std::string_view name) {
    namesLookedUp.emplace_back(name);
    return std::int16_t{42};
  };
  door::CallerKnown known_ = [this](const door::DoorSession&) {
    ++callerKnownCalls;
    screenWhenCallerKnown = t.screen.log();
  };
};

// The longest leading number counts and the rest is ignored: "2.5e-1.5" is read as 2.5e-1, or
// 0.25, and "1e" as 1 because an exponent without digits does not belong to the number. Text that
// does not begin with a decimal number gives 0, which includes "inf", "nan" and a second sign;
// "0x10" stops after its first 0.
TEST(DropFileNumbers, NumberValueOfWhatALineBeginsWith) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* line;
    double value;
  } cases[] = {
      {"    5430.00", 5430},
      {"12", 12},
      {"-60", -60},
      {"+7", 7},
      {"\t 3", 3},
      {".5", 0.5},
      {"5.", 5},
      {"1.5e2", 150},
      {"2E+1", 20},
      {"1e", 1},
      {"12abc", 12},
      {"19200 BAUD", 19200},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"-", 0},
      {"--5", 0},
      {"+-5", 0},
      {".", 0},
      {"inf", 0},
      {"nan", 0},
      {"0x10", 0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"1.5e+", 1.5},
      {"7e2x", 700},
      {"2.5e-1.5", 0.25},
      {"0.1", 0.1},
      {"4.9e-324", 4.9e-324},
  };
  // Compares exactly, not within a tolerance, so 0.1 and the smallest denormal 4.9e-324 must come
  // out as the nearest double. Overflow has to give a signed infinity, and infinities compare
  // equal to themselves.
  for (const Case& c : cases) EXPECT_EQ(door::numberValue(c.line), c.value) << '"' << c.line << '"';
}

// The range is checked after rounding, not before. So -32768.5 rounds to the even -32768 and fits,
// while 32767.5 rounds to 32768 and gives no value.
TEST(DropFileNumbers, RoundsHalfToEvenWithin16Bits) {
  struct Case {
    double value;
    std::optional<std::int16_t> rounded;
  } cases[] = {
      {1.5, 2},
      {2.5, 2},
      {90.5, 90},
      {0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {0.49, 0},
      {0.51, 1},
      {-0.4, 0},
      {32767.4, 32767},
      {-32768.5, -32768},
      {-32768.6, std::nullopt},
      {-32769.5, std::nullopt},
      {-32767.5, -32768},
      {32767.5, std::nullopt},
      {32768, std::nullopt},
      {-32769, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  // An empty optional is not equal to 0, so this tells "does not fit" from a true zero such as the
  // one -0.4 rounds to. The NaN is only an input and is never compared itself.
  for (const Case& c : cases) EXPECT_EQ(door::roundToInt16(c.value), c.rounded) << c.value;
}

// Seconds are divided by 60 and halves go to the even minute: 90 seconds are 1.5 and become 2, and
// 150 seconds are 2.5 and also become 2. A negative time is kept, -60 giving -1.
TEST_F(DropFileLoader, ChainTxtSecondsLeftBecomeRoundedMinutes) {
  struct Case {
    const char* secondsLine;
    std::int16_t minutes;
  } cases[] = {{"5430", 90}, {"90", 2}, {"150", 2}, {"    5430.00", 90}, {"-60", -1}, {"0", 0}};
  useOptions(true, false, false);
  for (const Case& c : cases) {
    // Each pass overwrites the same file and the same session, so only the minutes of the current
    // case are compared.
    writeFile(dir.path() / "CHAIN.TXT", chainText({{16, c.secondsLine}}));
    load();
    EXPECT_EQ(t.door.session.minutesAllowed, c.minutes) << c.secondsLine;
  }
}

TEST_F(DropFileLoader, ChainTxtRemoteCallOnItsPort) {
  useOptions(false, true, false);
  // The user number goes through the same reading and rounding as the time: leading blanks are
  // skipped and 7.5 goes to the even 8.
  writeFile(dir.path() / "CHAIN.TXT", chainText({{1, "  7.5"}, {21, "2"}}));
  load();
  const door::DoorSession& s = t.door.session;
  EXPECT_EQ(s.userNumber, 8);
  EXPECT_EQ(s.userName, "Dark Knight");
  EXPECT_FALSE(s.localMode);
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.uartBase, uart::kCom2Base);
  EXPECT_EQ(s.boardName, "Gotham City BBS");
  EXPECT_EQ(t.uart.interruptEnableWrites(), std::vector<std::uint8_t>{0});
  EXPECT_EQ(t.uart.lastBase(), uart::kCom2Base);
  EXPECT_EQ(t.screen.lines(), "VBBS Mode Confirmed.\n");
  EXPECT_EQ(t.waiter.secondsWaited(), 1);
  // CHAIN.TXT carries a usable user number, so the score file is not asked for one.
  EXPECT_TRUE(namesLookedUp.empty());
}

TEST_F(DropFileLoader, ChainTxtLocalCallKeepsTheCallersDetails) {
  useOptions(true, false, false);
  writeFile(dir.path() / "CHAIN.TXT", chainText({{15, "0"}, {21, "3"}}));
  load();
  const door::DoorSession& s = t.door.session;
  EXPECT_TRUE(s.localMode);
  EXPECT_EQ(s.comPort, 0);
  EXPECT_EQ(s.uartBase, 0);
  EXPECT_EQ(s.userNumber, 12);
  EXPECT_EQ(s.userName, "Dark Knight");
  EXPECT_EQ(s.minutesAllowed, 90);
  EXPECT_EQ(s.boardName, "Gotham City BBS");
  EXPECT_EQ(t.uart.accessCount(), 0);
  EXPECT_EQ(t.screen.lines(), "WWIV Mode Confirmed.\nRunning in LOCAL Mode.\n");
}

TEST_F(DropFileLoader, BothChainOptionsConfirmBothAndQbbsIsIgnored) {
  // Both drop files exist, and their callers have different names. "Dark Knight" in the session
  // shows that CHAIN.TXT was read, as DORINFO1.DEF would have given "JANE DOE".
  useOptions(true, true, true);
  writeFile(dir.path() / "CHAIN.TXT", chainText());
  writeFile(dir.path() / "DORINFO1.DEF", dorinfoText());
  load();
  EXPECT_EQ(t.door.session.userName, "Dark Knight");
  EXPECT_EQ(t.screen.lines(), "WWIV Mode Confirmed.\nVBBS Mode Confirmed.\n");
}

// Runs the loader on stored sample files instead of generated text. The expected numbers 12 and 5
// come from the CHAIN.TXT samples, while both DORINFO samples show the 42 that the lookup returns.
TEST_F(DropFileLoader, TodaysDropFiles) {
  struct Case {
    const char* fixture;
    bool chain;
    std::int16_t userNumber;
    const char* userName;
    bool localMode;
    std::int16_t comPort;
    std::int16_t minutes;
    const char* boardName;
    const char* screen;
  } cases[] = {
      {"wwiv5", true, 12, "Dark Knight", false, 1, 90, "Gotham City BBS", "WWIV Mode Confirmed.\n"},
      {"synchronet", true, 5, "NIGHT OWL", false, 1, 45, "Owl's Nest", "WWIV Mode Confirmed.\n"},
      {"enigma", false, 42, "DANTE ALIGHIERI", false, 1, 60, "ENiGMA Test Board",
       "QBBS/RBBS Mode Confirmed.\n"},
      {"maximus", false, 42, "LOCAL SYSOP", true, 0, 30, "Maximus Test",
       "QBBS/RBBS Mode Confirmed.\nRunning in LOCAL Mode.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    testing::TestDoor fresh;
    readChainOrDorinfo(fresh, c.chain);
    // With -STDIO on, a port line the loader does not know falls back to COM1 instead of stopping
    // the program. A local call stays local, as the "maximus" case shows.
    fresh.door.session.stdioOption = true;
    door::loadDropFile(
        fresh.door, {kDropFixtures / c.fixture, std::nullopt},
        [](std::string_view) { return std::int16_t{42}; }, [](const door::DoorSession&) {});
    const door::DoorSession& s = fresh.door.session;
    EXPECT_EQ(s.userNumber, c.userNumber);
    EXPECT_EQ(s.userName, c.userName);
    EXPECT_EQ(s.localMode, c.localMode);
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.uartBase, c.localMode ? 0 : uart::kCom1Base);
    EXPECT_EQ(s.minutesAllowed, c.minutes);
    EXPECT_EQ(s.boardName, c.boardName);
    EXPECT_EQ(fresh.screen.lines(), c.screen);
  }
}

TEST_F(DropFileLoader, LfLineEndsAndAnyCaseOfTheName) {
  useOptions(true, false, false);
  // The file name is matched whatever its case, which matters on a file system that tells
  // "Chain.Txt" from "CHAIN.TXT". Lines may end in a bare LF.
  writeFile(dir.path() / "Chain.Txt", chainText({{2, "Lower Case"}}, 29, "\n"));
  load();
  EXPECT_EQ(t.door.session.userName, "Lower Case");
  EXPECT_EQ(t.door.session.boardName, "Gotham City BBS");
}

// Only COM0 is a local call: a port the door does not know must never give the caller
// the console's rights (the status line, F3 minutes, an untimed pause).
TEST_F(DropFileLoader, DorinfoPortLine) {
  // Marks a refusal in the table. No accepted port is negative, so it cannot be mistaken for a
  // result.
  constexpr std::int16_t kRefused = -1;
  struct Case {
    const char* portLine;
    std::int16_t comPort;       // without -STDIO; kRefused: the program stops
    std::int16_t stdioComPort;  // with -STDIO
  } cases[] = {
      {"COM1", 1, 1},         {"com2", 2, 2},         {"Com4", 4, 4},
      {"COM3", 3, 3},         {"COM0", 0, 0},         {"com0:", 0, 0},
      {" COM0 ", 0, 0},       {"COM1:", 1, 1},        {"COM1 ", 1, 1},
      {" COM2", 2, 2},        {"\tCOM3:\t", 3, 3},    {"COM5", kRefused, 1},
      {"COM99", kRefused, 1}, {"COM", kRefused, 1},   {"", kRefused, 1},
      {"LOCAL", kRefused, 1}, {"COM1X", kRefused, 1}, {"COM-1", kRefused, 1},
      {"COM0X", kRefused, 1}, {"COM:0", kRefused, 1},
  };
  // Blanks and tabs around the port, one trailing colon and letter case do not matter; anything
  // else after the digit does. "COM1:" is port 1, but "COM1X" and "COM:0" are refused, or become
  // port 1 with -STDIO.
  for (const Case& c : cases) {
    for (bool stdio : {false, true}) {
      SCOPED_TRACE(std::string("\"") + c.portLine + (stdio ? "\" with -STDIO" : "\""));
      testing::TestDoor fresh;
      fresh.door.session.qbbsOption = true;
      fresh.door.session.stdioOption = stdio;
      writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{4, c.portLine}}));
      const std::int16_t expected = stdio ? c.stdioComPort : c.comPort;
      bool known = false;
      try {
        door::loadDropFile(
            fresh.door, {dir.path(), std::nullopt},
            [](std::string_view) { return std::int16_t{1}; },
            [&known](const door::DoorSession&) { known = true; });
        // Reached only if the loader returned. For a case that should be refused this records a
        // failure, because the loader went on.
        EXPECT_NE(expected, kRefused) << "the loader went on";
      } catch (const ProgramExit& exit) {
        // Stops the test when a port that should be accepted ends the program; the remaining
        // checks in this block only make sense for an expected refusal.
        ASSERT_EQ(expected, kRefused) << exit.message;
        EXPECT_NE(exit.status, 0);
        // The message has to name the file, the line and the option that would let the call
        // through, so that the sysop can act on it.
        for (const char* part : {"DORINFO1.DEF", "line 4", "-STDIO"}) {
          EXPECT_NE(exit.message.find(part), std::string::npos) << exit.message;
        }
        // A refusal must come before the caller is announced and before the UART is touched.
        EXPECT_FALSE(known);
        EXPECT_EQ(fresh.uart.accessCount(), 0);
        continue;
      }
      const door::DoorSession& session = fresh.door.session;
      EXPECT_EQ(session.comPort, expected);
      EXPECT_EQ(session.localMode, expected == 0);
      // kComBases starts at COM1, so port 1 is index 0. Port 0 has no entry and is handled first,
      // which keeps the index from going below zero.
      EXPECT_EQ(session.uartBase,
                expected == 0 ? 0 : uart::kComBases[static_cast<std::size_t>(expected - 1)]);
      const bool localMessage =
          fresh.screen.lines().find("Running in LOCAL Mode.") != std::string::npos;
      EXPECT_EQ(localMessage, expected == 0);
    }
  }
}

// numberValue gives 0 for "", "yes" and "local" as well, so its result alone would make those
// calls local. The loader must tell a real zero from text without a number and refuse the latter;
// a nonzero number, even -1, means a remote call.
TEST_F(DropFileLoader, ChainTxtOnlyAPlainZeroIsALocalCall) {
  struct Case {
    const char* remoteLine;
    bool refused;
    bool local;
  } cases[] = {{"0", false, true},     {" 0 ", false, true}, {"0.0", false, true},
               {"1", false, false},    {"2", false, false},  {"-1", false, false},
               {"", true, false},      {"yes", true, false}, {"local", true, false},
               {"\x1b[0", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.remoteLine + "\"");
    testing::TestDoor fresh;
    fresh.door.session.wwivOption = true;
    writeFile(dir.path() / "CHAIN.TXT", chainText({{15, c.remoteLine}}));
    try {
      door::loadDropFile(
          fresh.door, {dir.path(), std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
          [](const door::DoorSession&) {});
      EXPECT_FALSE(c.refused) << "the loader went on";
      EXPECT_EQ(fresh.door.session.localMode, c.local);
    } catch (const ProgramExit& exit) {
      EXPECT_TRUE(c.refused) << exit.message;
      EXPECT_NE(exit.message.find("CHAIN.TXT line 15"), std::string::npos) << exit.message;
      // The refused line may itself hold control bytes, and the message must not carry them to the
      // terminal.
      EXPECT_EQ(exit.message.find('\x1b'), std::string::npos) << "the message holds an escape";
    }
  }
}

// Both parts are trimmed, an empty part leaves no stray space, and a last name equal to the first
// apart from case is dropped. So "alice" and "ALICE" give "alice", in the spelling of the first
// name.
TEST_F(DropFileLoader, DorinfoNameIsOneWordWhenTheBoardKnowsOnlyOne) {
  struct Case {
    const char* firstName;
    const char* lastName;
    const char* userName;
  } cases[] = {
      {"JANE", "DOE", "JANE DOE"}, {"alice", "alice", "alice"},    {"alice", "ALICE", "alice"},
      {"ZORRO", "", "ZORRO"},      {"ZORRO", "   ", "ZORRO"},      {" JANE ", " DOE ", "JANE DOE"},
      {"", "DOE", "DOE"},          {"Jo Ann", "Jo Ann", "Jo Ann"},
  };
  useOptions(false, false, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.firstName) + "|" + c.lastName);
    // The lookup appends to this list and the fixture is shared by all cases, so without clearing
    // it the comparison with a single name would fail from the second case on.
    namesLookedUp.clear();
    writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{7, c.firstName}, {8, c.lastName}}));
    load();
    EXPECT_EQ(t.door.session.userName, c.userName);
    EXPECT_EQ(namesLookedUp, std::vector<std::string>{c.userName});
    EXPECT_TRUE(t.door.session.knownByName);
  }
}

TEST_F(DropFileLoader, DorinfoMinutesBoardNameAndTheLookedUpNumber) {
  useOptions(false, false, true);
  writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{12, "44.5"}}));
  load();
  EXPECT_EQ(t.door.session.userNumber, 42);
  EXPECT_EQ(t.door.session.minutesAllowed, 44);
  EXPECT_EQ(t.door.session.boardName, "Owl's Nest");
}

// A name or a board name is shown on both terminals and stored in the score file: an
// escape sequence in it must arrive as text.
TEST_F(DropFileLoader, ControlBytesInDropFileTextAreReplaced) {
  // An escape sequence that would set the window title, closed by a BEL. Just its two control
  // bytes are replaced, one "?" for each, and the text between them stays.
  const std::string osc = "\x1b]0;owned\x07";
  const std::string csi = "\x1b[2J\x1b[31m";
  // The literals are split because a hex escape takes in every hex digit that follows: "\x01B"
  // would be one character instead of a control byte and a B.
  const std::string lone = std::string(
      "A\x01"
      "B\x7f"
      "C\x08");
  {
    useOptions(true, false, false);
    writeFile(dir.path() / "CHAIN.TXT", chainText({{2, "Evil" + osc}, {22, csi + "Board"}}));
    load();
    EXPECT_EQ(t.door.session.userName, "Evil?]0;owned?");
    EXPECT_EQ(t.door.session.boardName, "?[2J?[31mBoard");
    EXPECT_FALSE(t.door.session.knownByName);
  }
  {
    useOptions(false, false, true);
    writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{1, lone},
                                                        {7, osc},
                                                        {8,
                                                         "\x9b"
                                                         "CSI"}}));
    load();
    // Bytes above 127 are the caller's code page, not commands: they stay.
    EXPECT_EQ(t.door.session.userName,
              "?]0;owned? \x9b"
              "CSI");
    EXPECT_EQ(t.door.session.boardName, "A?B?C?");
    // The lookup must get the cleaned name, the same one the session keeps; otherwise the score
    // file would be searched under a different name from the one stored.
    EXPECT_EQ(namesLookedUp.back(), t.door.session.userName);
  }
}

TEST_F(DropFileLoader, CallerIsKnownBeforeAnyMessage) {
  useOptions(false, false, true);
  writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{4, "COM0"}}));
  // Takes the place of the fixture's callback to look at the door while the loader is still
  // running. The name, number and local mode must already be set at this moment, and the screen
  // must still be empty.
  door::CallerKnown check = [this](const door::DoorSession& session) {
    ++callerKnownCalls;
    EXPECT_EQ(session.userName, "JANE DOE");
    EXPECT_EQ(session.userNumber, 42);
    EXPECT_TRUE(session.localMode);
    EXPECT_EQ(t.screen.log(), "");
  };
  door::loadDropFile(
      t.door, {dir.path(), std::nullopt}, [](std::string_view) { return std::int16_t{42}; }, check);
  EXPECT_EQ(callerKnownCalls, 1);
  EXPECT_EQ(t.screen.lines(), "QBBS/RBBS Mode Confirmed.\nRunning in LOCAL Mode.\n");
}

TEST_F(DropFileLoader, NoOptionIsTheSysopAtTheConsole) {
  useOptions(false, false, false);
  // The file is there to show that it is not read: with no option set the session gets fixed
  // values and not "Dark Knight" from the file.
  writeFile(dir.path() / "CHAIN.TXT", chainText());
  load();
  const door::DoorSession& s = t.door.session;
  EXPECT_EQ(s.userName, "Local User");
  EXPECT_EQ(s.userNumber, 1);
  EXPECT_TRUE(s.knownByName);
  EXPECT_EQ(s.minutesAllowed, 60);
  EXPECT_EQ(s.boardName, "DOS");
  EXPECT_EQ(s.comPort, 0);
  EXPECT_EQ(s.uartBase, 0);
  EXPECT_TRUE(s.localMode);
  EXPECT_EQ(t.uart.accessCount(), 0);
  EXPECT_EQ(callerKnownCalls, 1);
  EXPECT_EQ(t.screen.lines(), "Running in LOCAL Mode.\n");
  EXPECT_EQ(t.waiter.secondsWaited(), 1);
}

TEST_F(DropFileLoader, NodeDirectoryOrTheFileItself) {
  useOptions(false, false, true);
  fs::create_directory(dir.path() / "node2");
  writeFile(dir.path() / "node2" / "DORINFO2.DEF", dorinfoText({{7, "NODE"}, {8, "TWO"}}));
  writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{7, "NODE"}, {8, "ONE"}}));
  // A file given in the location is read directly, which is how DORINFO2.DEF can be used although
  // the directory search looks for DORINFO1.DEF. The second load, without a file, finds the one in
  // the parent directory.
  load({dir.path() / "node2", dir.path() / "node2" / "DORINFO2.DEF"});
  EXPECT_EQ(t.door.session.userName, "NODE TWO");
  load({dir.path(), std::nullopt});
  EXPECT_EQ(t.door.session.userName, "NODE ONE");
}

// A missing file is an orderly end: status 0, a message on the screen, one beep and a two-second
// wait. Bad content in a file ends with a nonzero status instead, and the explanation is in the
// exception's message.
TEST_F(DropFileLoader, MissingDropFileEndsTheProgram) {
  struct Case {
    bool chain;
    const char* message;
  } cases[] = {{true, "Missing CHAIN.TXT.\n"}, {false, "Missing DORINFO1.DEF.\n"}};
  for (const Case& c : cases) {
    testing::TestDoor fresh;
    readChainOrDorinfo(fresh, c.chain);
    bool known = false;
    try {
      door::loadDropFile(
          fresh.door, {dir.path(), std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
          [&known](const door::DoorSession&) { known = true; });
      ADD_FAILURE() << "the loader went on";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
    }
    EXPECT_EQ(fresh.screen.lines(), c.message);
    EXPECT_EQ(fresh.speaker.beeps(), 1);
    EXPECT_EQ(fresh.waiter.secondsWaited(), 2);
    EXPECT_FALSE(known);
    // Looking for the file must not create it. The next case relies on this too, since it uses the
    // same directory.
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no file may be left behind";
  }
}

TEST_F(DropFileLoader, EmptyDropFileIsRemovedAndReportedMissing) {
  useOptions(false, false, true);
  // The lower-case name shows that the message repeats the name found on disk. When no file exists
  // at all, the loader reports the standard upper-case name.
  writeFile(dir.path() / "dorinfo1.def", "");
  ProgramExit exit = loadExpectingEnd();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(t.screen.lines(), "Missing dorinfo1.def.\n");
  EXPECT_EQ(t.speaker.beeps(), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "dorinfo1.def"));
}

TEST_F(DropFileLoader, TooFewLinesIsFatal) {
  struct Case {
    bool chain;
    std::string content;
    const char* file;
    const char* line;
  } cases[] = {
      {true, chainText({}, 28), "CHAIN.TXT", "line 29"},
      {true, "1\r\n", "CHAIN.TXT", "line 2"},
      {false, dorinfoText({}, 11), "DORINFO1.DEF", "line 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A directory for each case, so that the drop file of an earlier case cannot be picked up by a
    // later one.
    TempDirectory here;
    testing::TestDoor fresh;
    readChainOrDorinfo(fresh, c.chain);
    writeFile(here.path() / c.file, c.content);
    try {
      loadFrom(fresh, here.path());
      ADD_FAILURE() << "the loader went on";
    } catch (const ProgramExit& exit) {
      EXPECT_NE(exit.status, 0);
      EXPECT_NE(exit.message.find(c.file), std::string::npos) << exit.message;
      EXPECT_NE(exit.message.find(c.line), std::string::npos) << exit.message;
    }
    EXPECT_EQ(fresh.uart.accessCount(), 0);
  }
}

// The port; the user number that does not fit makes the caller known by name instead.
TEST_F(DropFileLoader, NumberOutside16BitsIsFatal) {
  struct Case {
    bool chain;
    int line;
    const char* text;
  } cases[] = {
      {true, 21, "-70000"},
      {true, 21, "40000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDirectory here;
    testing::TestDoor fresh;
    readChainOrDorinfo(fresh, c.chain);
    writeFile(here.path() / (c.chain ? "CHAIN.TXT" : "DORINFO1.DEF"),
              c.chain ? chainText({{c.line, c.text}}) : dorinfoText({{c.line, c.text}}));
    try {
      loadFrom(fresh, here.path());
      ADD_FAILURE() << "the loader went on";
    } catch (const ProgramExit& exit) {
      EXPECT_NE(exit.status, 0);
      // The colon closes the number, so a message about a longer line number that starts with the
      // same digits does not match.
      EXPECT_NE(exit.message.find("line " + std::to_string(c.line) + ":"), std::string::npos)
          << exit.message;
    }
  }
}

// An oversized user number does not stop the caller as an oversized port does. The session falls
// back to the name and sets numberDidNotFit, so the reason can still be told from an ordinary call
// known by name.
TEST_F(DropFileLoader, ChainUserNumberBeyond16BitsMakesTheCallerKnownByName) {
  for (const char* number : {"40000", "-70000", "1e9"}) {
    SCOPED_TRACE(number);
    TempDirectory here;
    testing::TestDoor fresh;
    readChainOrDorinfo(fresh, true);
    writeFile(here.path() / "CHAIN.TXT", chainText({{1, number}}));
    loadFrom(fresh, here.path());
    EXPECT_TRUE(fresh.door.session.knownByName);
    EXPECT_TRUE(fresh.door.session.numberDidNotFit);
    EXPECT_EQ(fresh.door.session.userName, "Dark Knight");
  }
}

// A time out of range is held at the nearest limit and does not end the program. For CHAIN.TXT the
// limit applies after the division: 1966020 seconds are exactly 32767 minutes, and 1966141 seconds
// are just over 32769 and are held at 32767.
TEST_F(DropFileLoader, TimeBeyond16BitsIsHeldAtTheLargest) {
  struct Case {
    bool chain;
    const char* text;
    std::int16_t minutes;
  } cases[] = {
      {false, "99999", 32767},  {false, "1e400", 32767},       {false, "-99999", -32768},
      {false, "32767", 32767},  {true, "1000000000", 32767},   {true, "1966141", 32767},
      {true, "1966020", 32767}, {true, "-1000000000", -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDirectory here;
    testing::TestDoor fresh;
    readChainOrDorinfo(fresh, c.chain);
    writeFile(here.path() / (c.chain ? "CHAIN.TXT" : "DORINFO1.DEF"),
              c.chain ? chainText({{16, c.text}}) : dorinfoText({{12, c.text}}));
    loadFrom(fresh, here.path());
    EXPECT_EQ(fresh.door.session.minutesAllowed, c.minutes);
  }
}

TEST_F(DropFileLoader, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  useOptions(true, false, false);
  writeFile(dir.path() / "CHAIN.TXT", bom + chainText());
  load();
  // With the mark left in place the line would not begin with a digit, and its value would be 0
  // instead of 12.
  EXPECT_EQ(t.door.session.userNumber, 12);

  // CHAIN.TXT is still in the directory, so the options have to be switched for the loader to read
  // DORINFO1.DEF.
  useOptions(false, false, true);
  writeFile(dir.path() / "DORINFO1.DEF", bom + dorinfoText());
  load();
  EXPECT_EQ(t.door.session.boardName, "Owl's Nest");

  // Only at the very start: the same bytes later in a line are the caller's.
  writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{1, "Owl" + bom}}));
  load();
  EXPECT_EQ(t.door.session.boardName, "Owl" + bom);
}

TEST_F(DropFileLoader, RemoteCallWithoutAPortNeedsStdio) {
  useOptions(true, false, false);
  writeFile(dir.path() / "CHAIN.TXT", chainText({{21, "0"}}));
  ProgramExit exit = loadExpectingEnd();
  EXPECT_NE(exit.status, 0);
  for (const char* part : {"CHAIN.TXT", "line 21", "-STDIO"}) {
    EXPECT_NE(exit.message.find(part), std::string::npos) << exit.message;
  }
  EXPECT_EQ(t.uart.accessCount(), 0);

  // The same file loads once -STDIO is set: the call stays remote and uses COM1. The single
  // interrupt write below belongs to this second load, as the first ended without touching the
  // UART.
  useOptions(true, false, false, true);
  load();
  EXPECT_FALSE(t.door.session.localMode);
  EXPECT_EQ(t.door.session.uartBase, uart::kCom1Base);
  EXPECT_EQ(t.uart.interruptEnableWrites(), std::vector<std::uint8_t>{0});
}

// The node a board names on the command line is that node: the current directory's
// drop file belongs to another caller.
TEST_F(DropFileLoader, MissingNodeNamedOnTheCommandLineStops) {
  useOptions(false, false, true);
  writeFile(dir.path() / "DORINFO1.DEF", dorinfoText({{7, "OTHER"}, {8, "NODE"}}));
  door::DropFileLocation location(dir.path(), std::nullopt);
  // The name as it was given on the command line; the loader repeats it unchanged in its message
  // and does not go on to search the directory.
  location.missingArgument = fs::path("node2/DORINFO2.DEF");
  bool known = false;
  try {
    door::loadDropFile(
        t.door, location, [](std::string_view) { return std::int16_t{1}; },
        [&known](const door::DoorSession&) { known = true; });
    ADD_FAILURE() << "the loader went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_FALSE(known);
  EXPECT_EQ(t.screen.lines(), "Missing node2/DORINFO2.DEF.\n");
  // The name the session held before the load, so nothing of the other caller's drop file was
  // taken over.
  EXPECT_EQ(t.door.session.userName, "Test Caller");
  EXPECT_TRUE(fs::exists(dir.path() / "DORINFO1.DEF"));
}

// A drop file that is not a plain file is reported missing and never removed.
TEST_F(DropFileLoader, DropFileThatIsNoPlainFileIsLeftAlone) {
  struct Case {
    const char* kind;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to an empty file",
       [](const fs::path& p) {
         writeFile(p.parent_path() / "empty", "");
         // The relative target is resolved from the link's own directory. An empty plain file is
         // removed by the loader, but a link to one must stay.
         fs::create_symlink("empty", p);
       }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDirectory here;
    const fs::path dropFile = here.path() / "DORINFO1.DEF";
    c.make(dropFile);
    testing::TestDoor fresh;
    fresh.door.session.qbbsOption = true;
    try {
      loadFrom(fresh, here.path());
      ADD_FAILURE() << "the loader went on";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
    }
    EXPECT_EQ(fresh.screen.lines(), "Missing DORINFO1.DEF.\n");
    // symlink_status looks at the link itself. A plain fs::exists follows it and would call the
    // dangling link missing although it is still there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dropFile))) << "removed";
  }
}

}  // namespace
}  // namespace gax
