/*
 * Runs door::loadDropFile on drop files in the DOOR32.SYS, DOOR.SYS, CHAIN.TXT and DORINFO1.DEF
 * formats and checks the session it fills in, or the ProgramExit it throws. The text helpers build
 * a file from a map of line numbers to contents, or take a fixture and replace lines in it, so a
 * case states just what differs from a good file. The tests walk tables of cases; a case gets its
 * own TestDoor, and usually its own temporary directory, so nothing carries over. The format flags
 * must be set on the session before the loader is called. Results are read from three places: the
 * session fields, the recorded screen and UART, and the status and message of the exit.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "platform/uart/registers.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
namespace uart = platform::uart;
using testing::ProgramExit;

// GAX_TEST_FIXTURES has to be a macro set by the build; its value is the root of the fixture tree.
const fs::path kDropFixtures = fs::path(GAX_TEST_FIXTURES) / "dropfiles";

using testing::TempDirectory;

// Both ends of a TCP connection on loopback: the server's end is what a board hands over.
class LoopbackConnection {
 public:
  // One thread can play both sides because listen() lets the kernel complete a connection into the
  // backlog: connect() returns before accept() is called. The checks are EXPECT, as gtest's ASSERT
  // macros contain a return that a constructor does not allow.
  LoopbackConnection() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port stays 0 from the zeroed address, so bind() takes a free one and parallel test runs
    // do not collide.
    auto* any = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(bind(listener_, any, length), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    // Writes the chosen port back into `address`, which connect() then uses; without this step the
    // client would be aiming at port 0.
    EXPECT_EQ(getsockname(listener_, any, &length), 0);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(client_, any, length), 0);
    server_ = accept(listener_, nullptr, nullptr);
    EXPECT_GE(server_, 0);
  }
  ~LoopbackConnection() {
    // A descriptor that was never opened is still -1, for which close() just fails, so a
    // half-built connection can be destroyed too.
    for (int descriptor : {server_, client_, listener_}) close(descriptor);
  }
  // The descriptor stays owned by this object: it is valid until the destructor runs, and callers
  // must not close it.
  int boardEnd() const { return server_; }

 private:
  int listener_ = -1;
  int client_ = -1;
  int server_ = -1;
};

std::string readFixture(const std::string& relativePath) {
  // Binary mode keeps CR LF pairs as they are on disk. A fixture that cannot be opened reads as an
  // empty string, so a wrong path shows up later as a failed case.
  std::ifstream in(kDropFixtures / relativePath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& content) {
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // loader finds the whole content on disk.
  std::ofstream(path, std::ios::binary) << content;
}

std::string linesOf(const std::map<int, std::string>& fields, int lineCount,
                    const std::string& lineEnd, const std::string& filler) {
  std::string text;
  for (int line = 1; line <= lineCount; ++line) {
    auto field = fields.find(line);
    text += (field == fields.end() ? filler : field->second) + lineEnd;
  }
  return text;
}

// A DOOR32.SYS for a telnet caller on standard input and output, unless `changes` says otherwise.
std::string door32Text(const std::map<int, std::string>& changes = {}, int lineCount = 11,
                       const std::string& lineEnd = "\r\n") {
  std::map<int, std::string> fields{
      {1, "2"},  {2, "-1"},           {3, "38400"},   {4, "Nightfall BBS"},
      {5, "17"}, {6, "Mary Shelley"}, {7, "Frankie"}, {8, "50"},
      {9, "42"}, {10, "1"},           {11, "3"}};
  // An existing line is overwritten and a new one added, so a change may also name a line the
  // defaults leave out.
  for (const auto& [line, text] : changes) fields[line] = text;
  return linesOf(fields, lineCount, lineEnd, "");
}

// A DOOR.SYS for a remote caller on COM1: of the 52-line form unless `lineCount` says less.
std::string doorSysText(const std::map<int, std::string>& changes = {}, int lineCount = 52,
                        const std::string& lineEnd = "\r\n") {
  std::map<int, std::string> fields{{1, "COM1:"}, {10, "Ada Lovelace"}, {18, "2700"},    {19, "45"},
                                    {26, "23"},   {35, "Sysop Sam"},    {36, "Countess"}};
  for (const auto& [line, text] : changes) fields[line] = text;
  return linesOf(fields, lineCount, lineEnd, "0");
}

// Chooses between two formats: `door32` false means DOOR.SYS. The defaults, written {}, ask for
// DOOR32.SYS without -STDIO.
struct Options {
  bool door32 = true;
  bool stdio = false;
};

// Loads the drop file in `directory` with the options; the program's end, if it comes.
std::optional<ProgramExit> loadFrom(testing::TestDoor& t, const fs::path& directory,
                                    Options options) {
  // The two format flags are set as opposites, so exactly one of them is on.
  t.door.session.door32Option = options.door32;
  t.door.session.doorSysOption = !options.door32;
  t.door.session.stdioOption = options.stdio;
  try {
    // The look-up answers 99, a number no case here puts in its file. A session showing 99
    // therefore got its number by name and not from the drop file.
    door::loadDropFile(
        t.door, {directory, std::nullopt}, [](std::string_view) { return std::int16_t{99}; },
        [](const door::DoorSession&) {});
  } catch (const ProgramExit& exit) {
    return exit;
  }
  return std::nullopt;
}

// A caller who is not local is expected on port 1 with the COM1 base even when standard input and
// output or a socket carries the call; those two are told apart by stdioOption and boardSocket.
void expectReachedAs(const door::DoorSession& s, bool local) {
  EXPECT_EQ(s.localMode, local);
  EXPECT_EQ(s.comPort, local ? 0 : 1);
  EXPECT_EQ(s.uartBase, local ? 0 : uart::kCom1Base);
}

TEST(BoardDropFiles, AsTheFixturesHaveThem) {
  struct Case {
    const char* fixture;
    bool door32;
    bool stdio;
    const char* userName;
    std::int16_t userNumber;
    std::int16_t minutes;
    const char* boardName;
    bool local;
    const char* screen;
  } cases[] = {
      {"door32-stdio", true, false, "Frankie", 17, 42, "Nightfall BBS v1.0", false,
       "DOOR32.SYS Mode Confirmed.\n"},
      {"door32-local", true, false, "Sysop Sam", 1, 1440, "Owl's Nest", true,
       "DOOR32.SYS Mode Confirmed.\nRunning in LOCAL Mode.\n"},
      {"doorsys-52", false, true, "Countess", 23, 45, "the BBS", false,
       "DOOR.SYS Mode Confirmed.\n"},
      {"doorsys-31", false, true, "Charles Babbage", 4, 30, "the BBS", false,
       "DOOR.SYS Mode Confirmed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    testing::TestDoor t;
    // An engaged optional means the loader ended the program, so the session is worth reading only
    // when this is empty.
    ASSERT_FALSE(loadFrom(t, kDropFixtures / c.fixture, {c.door32, c.stdio}));
    const door::DoorSession& s = t.door.session;
    EXPECT_EQ(s.userName, c.userName);
    EXPECT_EQ(s.userNumber, c.userNumber);
    EXPECT_EQ(s.minutesAllowed, c.minutes);
    EXPECT_EQ(s.boardName, c.boardName);
    expectReachedAs(s, c.local);
    EXPECT_EQ(s.boardSocket, -1);
    EXPECT_EQ(t.screen.lines(), c.screen);
    // For a remote caller the interrupt enable register must be written exactly once, with 0; for
    // a local call it must not be written at all.
    EXPECT_EQ(t.uart.interruptEnableWrites(),
              c.local ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{0});
  }
}

// How the caller is reached: -STDIO first, then the comm type and the handle.
TEST(BoardDropFiles, Door32CommTypeAndHandle) {
  // A marker for the table: the real descriptor number is known only at run time and is put in its
  // place inside the loop.
  constexpr const char* kLiveSocket = "SOCKET";
  // The rows fix the order of decisions. With -STDIO on, type and handle no longer matter, even
  // for a live socket. Otherwise a live socket wins for type 0 as well as type 2. Without one,
  // type 2 with -1 or 0 means standard input and output, while type 0 means a local call. Type 1
  // is neither socket nor standard input and output.
  struct Case {
    bool stdioOption;
    const char* type;
    const char* handle;
    bool local;
    bool onStdio;
    bool onSocket;
  } cases[] = {
      {false, "2", "-1", false, true, false},
      {false, "2", "0", false, true, false},
      {false, "2", kLiveSocket, false, false, true},
      {false, " 2 ", kLiveSocket, false, false, true},
      {false, "0", "-1", true, false, false},
      {false, "0", kLiveSocket, false, false, true},
      {false, "0", "1000000", true, false, false},  // no such descriptor: a local call
      {false, "0", "COM1", true, false, false},
      {false, "1", "1", false, false, false},  // the serial port of GAX_COM1
      {true, "0", "-1", false, true, false},
      {true, "2", kLiveSocket, false, true, false},
      {true, "1", "1", false, true, false},
  };
  // Lives outside the loop, as several rows use the same descriptor. They also depend on a
  // finished case leaving it open, since a closed handle with type 2 would end the program.
  LoopbackConnection connection;
  const std::string socketNumber = std::to_string(connection.boardEnd());
  for (const Case& c : cases) {
    // Converting to std::string makes this a comparison of text and not of pointers.
    const std::string handle = std::string(c.handle) == kLiveSocket ? socketNumber : c.handle;
    SCOPED_TRACE(std::string(c.stdioOption ? "-STDIO " : "") + "type " + c.type + " handle " +
                 handle);
    TempDirectory here;
    writeFile(here.path() / "DOOR32.SYS", door32Text({{1, c.type}, {2, handle}}));
    testing::TestDoor t;
    ASSERT_FALSE(loadFrom(t, here.path(), {true, c.stdioOption}));
    const door::DoorSession& s = t.door.session;
    expectReachedAs(s, c.local);
    // stdioOption is a result as well as an input: the type 2 rows start with it false and expect
    // the loader to have turned it on.
    EXPECT_EQ(s.stdioOption, c.onStdio);
    EXPECT_EQ(s.boardSocket, c.onSocket ? connection.boardEnd() : -1);
  }
}

TEST(BoardDropFiles, Door32AsBoardsWriteIt) {
  struct Case {
    const char* fileName;
    std::string content;
    const char* userName;
    std::int16_t minutes;
  } cases[] = {
      {"DOOR32.SYS", door32Text(), "Frankie", 42},
      {"door32.sys", door32Text({}, 11, "\n"), "Frankie", 42},
      {"Door32.Sys", door32Text({}, 12, "\r\n"), "Frankie", 42},  // a blank 12th line
      {"DOOR32.SYS", door32Text({{7, ""}}), "Mary Shelley", 42},
      {"DOOR32.SYS", door32Text({{7, "   "}, {6, " Mary "}}), "Mary", 42},
      {"DOOR32.SYS", door32Text({{7, "Fr\x1b[2Jank\x7f"}}), "Fr?[2Jank?", 42},
      {"DOOR32.SYS", door32Text({{9, "99999"}}), "Frankie", 32767},
      {"DOOR32.SYS", "\xEF\xBB\xBF" + door32Text({}, 11, "\n"), "Frankie", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName + (": " + c.content.substr(0, 40)));
    TempDirectory here;
    writeFile(here.path() / c.fileName, c.content);
    testing::TestDoor t;
    ASSERT_FALSE(loadFrom(t, here.path(), {}));
    const door::DoorSession& s = t.door.session;
    EXPECT_EQ(s.userName, c.userName);
    EXPECT_EQ(s.userNumber, 17);
    EXPECT_EQ(s.minutesAllowed, c.minutes);
    EXPECT_EQ(s.boardName, "Nightfall BBS");
    expectReachedAs(s, false);
    EXPECT_TRUE(s.stdioOption);
  }
}

// Boards with many users write numbers the score file's 16 bits cannot hold: the caller
// plays, known by name, and is shown the number their name has in the score file (the
// look-up gives 99 here).
TEST(BoardDropFiles, UserNumberThatDoesNotFitSixteenBitsMakesTheCallerKnownByName) {
  // The numbers lie on both sides of the 16-bit limits. Plain truncation would turn 1966141 into
  // 61 (30 × 65536 is 1966080) and -40000 into 25536, both of which look like real users and would
  // give the caller someone else's record. 32767 is the largest that fits and 32768 the first that
  // does not.
  struct Case {
    bool door32;
    std::string content;
    const char* fileName;
    bool fits;
  } cases[] = {
      {true, door32Text({{5, "40000"}}), "DOOR32.SYS", false},
      {true, door32Text({{5, "1966141"}}), "DOOR32.SYS", false},
      {true, door32Text({{5, "32768"}}), "DOOR32.SYS", false},
      {true, door32Text({{5, "32767"}}), "DOOR32.SYS", true},
      {false, doorSysText({{26, "-40000"}}), "DOOR.SYS", false},
      {false, doorSysText({{26, "70000"}}), "DOOR.SYS", false},
      {false, doorSysText({{26, "23"}}), "DOOR.SYS", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + (c.fits ? " fits" : " too large"));
    TempDirectory here;
    writeFile(here.path() / c.fileName, c.content);
    testing::TestDoor t;
    ASSERT_FALSE(loadFrom(t, here.path(), {c.door32, false}));
    const door::DoorSession& s = t.door.session;
    EXPECT_EQ(s.knownByName, !c.fits);
    EXPECT_EQ(s.numberDidNotFit, !c.fits);
    // The look-up's answer counts only for a number that did not fit; the fitting rows must merely
    // leave both flags off.
    if (!c.fits) {
      EXPECT_EQ(s.userNumber, 99);
    }
  }
}

TEST(BoardDropFiles, DoorSysPortAndName) {
  struct Case {
    std::string content;
    bool stdioOption;
    bool local;
    std::int16_t comPort;
    std::uint16_t uartBase;
    const char* userName;
  } cases[] = {
      {doorSysText(), false, false, 1, uart::kCom1Base, "Countess"},
      {doorSysText({{1, "COM1"}}), false, false, 1, uart::kCom1Base, "Countess"},
      {doorSysText({{1, "com2:"}}, 52, "\n"), false, false, 2, uart::kCom2Base, "Countess"},
      {doorSysText({{1, "COM4:"}}), false, false, 4, uart::kCom4Base, "Countess"},
      {doorSysText({{1, "COM0:"}}), false, true, 0, 0, "Countess"},
      {doorSysText({{1, "COM0"}}), true, true, 0, 0, "Countess"},
      {doorSysText({{1, "COM9:"}}), true, false, 1, uart::kCom1Base, "Countess"},
      {doorSysText({{1, "LPT1"}}), true, false, 1, uart::kCom1Base, "Countess"},
      {doorSysText({{36, ""}}), false, false, 1, uart::kCom1Base, "Ada Lovelace"},
      {doorSysText({}, 31), false, false, 1, uart::kCom1Base, "Ada Lovelace"},
      {doorSysText({}, 35, "\n"), false, false, 1, uart::kCom1Base, "Ada Lovelace"},
      {doorSysText({{36, "C\x01untess"}}), false, false, 1, uart::kCom1Base, "C?untess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 30));
    TempDirectory here;
    writeFile(here.path() / "DOOR.SYS", c.content);
    testing::TestDoor t;
    ASSERT_FALSE(loadFrom(t, here.path(), {false, c.stdioOption}));
    const door::DoorSession& s = t.door.session;
    // Compared field by field because expectReachedAs knows only COM1, while these rows also use
    // COM2 and COM4.
    EXPECT_EQ(s.localMode, c.local);
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.uartBase, c.uartBase);
    EXPECT_EQ(s.userName, c.userName);
    EXPECT_EQ(s.userNumber, 23);
    EXPECT_EQ(s.minutesAllowed, 45);
    EXPECT_EQ(s.boardSocket, -1);
  }
}

TEST(BoardDropFiles, BadLinesStopWithTheFileAndTheLine) {
  // Four kinds of unusable handle are prepared: a pipe is open but no socket, a Unix pair is a
  // stream socket but not TCP, a datagram socket is an internet socket but not TCP, and a closed
  // duplicate is a number that was valid a moment ago.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int unixPair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, unixPair), 0);
  const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(datagram, 0);
  const int closed = dup(datagram);
  close(closed);

  struct Case {
    bool door32;
    std::string content;
    const char* fileName;
    std::string line;
    std::string problem;
  } cases[] = {
      {true, door32Text({{2, "-5"}}), "DOOR32.SYS", "line 2:", "-1 is none"},
      {true, door32Text({{2, "abc"}}), "DOOR32.SYS", "line 2:", "not a handle number"},
      {true, door32Text({{2, "7.5"}}), "DOOR32.SYS", "line 2:", "not a handle number"},
      {true, door32Text({{2, "99999999999"}}), "DOOR32.SYS", "line 2:", "is not open"},
      {true, door32Text({{2, std::to_string(closed)}}), "DOOR32.SYS", "line 2:", "is not open"},
      {true, door32Text({{2, std::to_string(pipeEnds[0])}}), "DOOR32.SYS",
       "line 2:", "not a socket"},
      {true, door32Text({{2, std::to_string(unixPair[0])}}), "DOOR32.SYS",
       "line 2:", "not a TCP connection"},
      {true, door32Text({{2, std::to_string(datagram)}}), "DOOR32.SYS",
       "line 2:", "not a TCP connection"},
      {true, door32Text({{1, "7"}}), "DOOR32.SYS", "line 1:", "comm type \"7\""},
      {true, door32Text({{1, ""}}), "DOOR32.SYS", "line 1:", "comm type"},
      {true, door32Text({}, 10), "door32.sys", "line 11:", "missing"},
      {false, doorSysText({{1, "COM9:"}}), "DOOR.SYS", "line 1:", "-STDIO"},
      {false, doorSysText({{1, "LPT1"}}), "door.sys", "line 1:", "\"LPT1\""},
      {false, doorSysText({}, 30), "DOOR.SYS", "line 31:", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " " + c.problem);
    TempDirectory here;
    writeFile(here.path() / c.fileName, c.content);
    testing::TestDoor t;
    std::optional<ProgramExit> exit = loadFrom(t, here.path(), {c.door32, false});
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 1);
    // The file name is expected as it is spelled on disk, so a lower-case door32.sys has to appear
    // in lower case.
    for (const std::string& part : {std::string(c.fileName), c.line, c.problem}) {
      EXPECT_NE(exit->message.find(part), std::string::npos) << exit->message;
    }
    // A rejected file must leave no trace: the loader has to find the problem before it touches
    // the port or prints its confirmation.
    EXPECT_EQ(t.uart.accessCount(), 0);
    EXPECT_EQ(t.screen.lines(), "");
  }
  // `closed` is left out: its number was given back long ago and may belong to something else by
  // now.
  for (int descriptor : {pipeEnds[0], pipeEnds[1], unixPair[0], unixPair[1], datagram}) {
    close(descriptor);
  }
}

// A fixture with one line (counted from 1) replaced; the other lines as they were.
std::string withFixtureLine(const std::string& fixture, int lineNumber, const std::string& text) {
  std::istringstream in(readFixture(fixture));
  std::string out;
  int number = 0;
  // getline removes the LF but keeps a CR, so untouched lines of a CR LF fixture stay as they were
  // while the replaced line ends in LF alone. A line number past the end replaces nothing.
  for (std::string line; std::getline(in, line);) {
    out += (++number == lineNumber ? text : line) + "\n";
  }
  return out;
}

// A line of junk quoted in a message neither reaches the sysop's terminal as commands
// nor buries the message: a board that wrote megabytes into one line still gets a
// message of one screen line or two.
TEST(BoardDropFiles, QuotedJunkIsPrintableAndCut) {
  // The opening sequences would clear a terminal and set its title if they were printed raw; the
  // long tail tests the cut.
  const std::string junk = "\x1b[2J\x1b]0;owned\x07" + std::string(100'000, 'Z');
  // The digits come first, so number parsing meets a very long run of them before it reaches the
  // escape sequence.
  const std::string hugeNumber = std::string(100'000, '9') + "\x1b[5m";
  // Rows with both flags false get their format from the file name, further down.
  struct Case {
    bool door32;
    bool doorSys;
    std::string content;
    const char* fileName;
    const char* line;
  } cases[] = {
      {true, false, door32Text({{1, junk}}), "DOOR32.SYS", "line 1:"},
      {true, false, door32Text({{2, junk}}), "DOOR32.SYS", "line 2:"},
      {false, true, doorSysText({{1, junk}}), "DOOR.SYS", "line 1:"},
      {false, false, withFixtureLine("enigma/DORINFO1.DEF", 4, junk), "DORINFO1.DEF", "line 4:"},
      {false, false, withFixtureLine("wwiv5/chain.txt", 15, junk), "CHAIN.TXT", "line 15:"},
      {false, false, withFixtureLine("wwiv5/chain.txt", 21, hugeNumber), "CHAIN.TXT", "line 21:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " " + c.line);
    TempDirectory here;
    writeFile(here.path() / c.fileName, c.content);
    testing::TestDoor t;
    // The session is set up by hand because loadFrom chooses between DOOR32.SYS and DOOR.SYS only.
    t.door.session.door32Option = c.door32;
    t.door.session.doorSysOption = c.doorSys;
    t.door.session.qbbsOption = std::string_view(c.fileName) == "DORINFO1.DEF";
    t.door.session.wwivOption = std::string_view(c.fileName) == "CHAIN.TXT";
    std::optional<ProgramExit> exit;
    try {
      door::loadDropFile(
          t.door, {here.path(), std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
          [](const door::DoorSession&) {});
    } catch (const ProgramExit& end) {
      exit = end;
    }
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 1);
    // On failure just the first 200 characters are shown, or a message that was not cut would
    // flood the test log.
    EXPECT_NE(exit->message.find(c.line), std::string::npos) << exit->message.substr(0, 200);
    EXPECT_LT(exit->message.size(), 300u) << exit->message.substr(0, 200);
    for (char byte : exit->message) {
      // The cast matters where char is signed: a byte such as 0x89 would be negative and count as
      // below 32. LF is below 32 too, so the message has to be a single line.
      ASSERT_FALSE(static_cast<unsigned char>(byte) < 32 || byte == 127) << exit->message;
    }
  }
}

// A drop file that is there but cannot be looked at is named with the reason, never
// reported missing: the sysop would find it where the door said there was none.
TEST(BoardDropFiles, DropFileOutOfReachIsNamedWithTheReason) {
  struct Case {
    const char* what;
    bool explicitFile;
  } cases[] = {{"in the node directory", false}, {"named as the drop file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory here;
    // A link to itself fails for every user, root included, which removing read permission would
    // not do.
    const fs::path link = here.path() / "DOOR32.SYS";
    fs::create_symlink("DOOR32.SYS", link);  // a loop: it cannot be followed
    testing::TestDoor t;
    t.door.session.door32Option = true;
    std::optional<ProgramExit> exit;
    try {
      // The loader takes either a directory to search or the path of one file; the row decides
      // which is given, and the other is left empty.
      door::loadDropFile(
          t.door,
          {c.explicitFile ? fs::path() : here.path(),
           c.explicitFile ? std::optional<fs::path>(link) : std::nullopt},
          [](std::string_view) { return std::int16_t{1}; }, [](const door::DoorSession&) {});
    } catch (const ProgramExit& end) {
      exit = end;
    }
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 1);
    EXPECT_NE(exit->message.find("Cannot read the drop file " + link.string() +
                                 ": Too many levels of symbolic links."),
              std::string::npos)
        << exit->message;
    EXPECT_EQ(t.screen.lines(), "") << "not reported missing";
    // symlink_status looks at the link itself; following it would run into the loop.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "left where it is";
  }
}

// Here the notice goes to the screen and the status is 0, unlike the bad-line cases with status 1
// and a message in the exit. A file of zero length counts as missing and is named as it is spelled
// on disk.
TEST(BoardDropFiles, MissingOrEmptyFileEndsTheProgramQuietly) {
  struct Case {
    bool door32;
    const char* present;  // nullptr: none
    const char* message;
  } cases[] = {{true, nullptr, "Missing DOOR32.SYS.\n"},
               {false, nullptr, "Missing DOOR.SYS.\n"},
               {true, "door32.sys", "Missing door32.sys.\n"},
               {false, "Door.Sys", "Missing Door.Sys.\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDirectory here;
    if (c.present) writeFile(here.path() / c.present, "");
    testing::TestDoor t;
    std::optional<ProgramExit> exit = loadFrom(t, here.path(), {c.door32, false});
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(t.screen.lines(), c.message);
    // For the rows that wrote an empty file this means that the loader has deleted it.
    EXPECT_TRUE(fs::is_empty(here.path()));
  }
}

// Whatever a drop file holds, the loader stops with a message or gives a session; it
// never crashes (the sanitizer build watches memory and UB here). Names from DOOR32.SYS
// and DOOR.SYS are printable.
TEST(BoardDropFiles, AnyBytesGiveAMessageOrASession) {
  struct Format {
    const char* fileName;
    // A pointer to member lets the table name the flag that selects the format, so one line in the
    // loop can set it for every row.
    bool door::DoorSession::*option;
    // False for the formats whose names are not checked for control bytes at the end of the loop.
    bool namesPrintable;
    const char* fixture;  // a good file, to spoil line by line
  };
  const Format formats[] = {
      {"DOOR32.SYS", &door::DoorSession::door32Option, true, "door32-stdio/door32.sys"},
      {"DOOR.SYS", &door::DoorSession::doorSysOption, true, "doorsys-52/DOOR.SYS"},
      {"CHAIN.TXT", &door::DoorSession::wwivOption, false, "wwiv5/chain.txt"},
      {"DORINFO1.DEF", &door::DoorSession::qbbsOption, false, "enigma/DORINFO1.DEF"}};
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failing round can be reproduced by its number.
  std::mt19937 random(20261224);
  // Drawn as int because uniform_int_distribution is not defined for character types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 600);
  const std::string pieces[] = {"\r\n", "\n", "2", "-1", "COM0:", "COM1", "99999", "1e999", " "};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  // About three steps in eight (96 of 256) add a whole piece that means something to a parser; the
  // others add one random byte. The size is a lower bound: a five-character piece added one short
  // of it overshoots by 4. Size 0 gives an empty string.
  auto junk = [&](int size) {
    std::string text;
    while (static_cast<int>(text.size()) < size) {
      if (byte(random) < 96) {
        text += pieces[pick(random)];
      } else {
        text += static_cast<char>(byte(random));
      }
    }
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    // Formats change every round and the kind of content every four, so in eight rounds each
    // format gets pure junk once and a spoiled fixture once, 50 times each in 400 rounds. Round 5,
    // for example, is a spoiled DOOR.SYS.
    const Format& format = formats[round % std::size(formats)];
    std::string content;
    if (round % 8 < 4) {
      content = junk(length(random));
    } else {
      std::istringstream good(readFixture(format.fixture));
      for (std::string line; std::getline(good, line);) {
        // About a quarter of the lines (64 of 256) are swapped for short junk, which keeps enough
        // of the file intact to get past the first checks.
        content += (byte(random) < 64 ? junk(byte(random) % 24) : line) + "\n";
      }
    }
    TempDirectory here;
    writeFile(here.path() / format.fileName, content);
    testing::TestDoor t;
    t.door.session.*format.option = true;
    // Three shares no factor with eight, so over the rounds each format and kind of content meets
    // both settings.
    t.door.session.stdioOption = round % 3 == 0;
    try {
      door::loadDropFile(
          t.door, {here.path(), std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
          [](const door::DoorSession&) {});
    } catch (const ProgramExit& exit) {
      // Ending without a message is accepted only with status 0, the quiet end.
      EXPECT_TRUE(exit.status == 0 || !exit.message.empty()) << round;
      continue;
    }
    if (!format.namesPrintable) continue;
    for (char c : t.door.session.userName + t.door.session.boardName) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127) << round;
    }
  }
}

}  // namespace
}  // namespace gax

namespace gax {
namespace {

// `text` with lines (counted from 1) replaced, each keeping the line end it had.
std::string withLines(std::string text, const std::map<int, std::string>& changes) {
  std::string changed;
  int line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    // `end` is moved past the LF so that `whole` includes its line end; a last line without one
    // runs to the end of the text.
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string whole = text.substr(at, end - at);
    const std::size_t bodyEnd = whole.find_first_of("\r\n");
    auto change = changes.find(line);
    // Everything from the first CR or LF is kept: "abc\r\n" changed to "x" has bodyEnd 3 and
    // becomes "x\r\n". A line to be replaced must have a line end, since substr throws when
    // bodyEnd is npos.
    if (change != changes.end()) whole = change->second + whole.substr(bodyEnd);
    changed += whole;
    at = end;
    ++line;
  }
  return changed;
}

// A board that writes its drop files in UTF-8: with -UTF8 the names and the board's name
// are read as UTF-8 in every format; text that is no UTF-8, and everything without
// -UTF8, stays as the bytes were.
TEST(BoardDropFiles, Utf8NamesWithTheUtf8Option) {
  const std::string zoe = "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m";  // Zoë Ångström
  // Each two-byte UTF-8 letter becomes one code page 437 byte: 0x89, 0x8f and 0x94.
  const std::string zoeCp437 = "Zo\x89 \x8fngstr\x94m";
  const std::string board = "Caf\xc3\xa9 \xc3\x98st \xf0\x9f\x8e\xb2";  // Café Øst and a die
  // Code page 437 has the é (0x82) but neither the Ø nor the die. Each missing character gives one
  // question mark, so the four bytes of the die shrink to a single one.
  const std::string boardCp437 = "Caf\x82 ?st ?";
  const std::string latin1 = "Zo\xeb \xc5ngstr\xf6m";  // no UTF-8: code page 437 as ever
  struct Case {
    const char* fixture;
    const char* file;
    void (*choose)(door::DoorSession&);
    std::map<int, std::string> nameLines;
    int boardLine;  // 0: the format names no board
  };
  const std::vector<Case> cases{
      {"synchronet",
       "CHAIN.TXT",
       [](door::DoorSession& s) { s.wwivOption = true; },
       {{2, "@"}},
       22},
      {"enigma",
       "DORINFO1.DEF",
       [](door::DoorSession& s) { s.qbbsOption = true; },
       {{7, "@"}, {8, ""}},
       1},
      {"door32-stdio",
       "door32.sys",
       [](door::DoorSession& s) { s.door32Option = true; },
       {{7, "@"}},
       4},
      {"doorsys-52",
       "DOOR.SYS",
       [](door::DoorSession& s) {
         s.doorSysOption = true;
         s.stdioOption = true;
       },
       {{36, "@"}},
       0},
  };
  for (const Case& c : cases) {
    // Pointers are used so that the loop can tell by address which of the two names it is on.
    for (const std::string* name : {&zoe, &latin1}) {
      for (bool utf8 : {true, false}) {
        SCOPED_TRACE(std::string(c.fixture) + (utf8 ? " -UTF8 " : " ") +
                     (name == &zoe ? "UTF-8" : "Latin-1"));
        std::map<int, std::string> lines;
        for (const auto& [line, text] : c.nameLines) lines[line] = text == "@" ? *name : text;
        if (c.boardLine != 0) lines[c.boardLine] = board;
        TempDirectory dir;
        writeFile(dir.path() / c.file,
                  withLines(readFixture(std::string(c.fixture) + "/" + c.file), lines));
        testing::TestDoor t;
        c.choose(t.door.session);
        t.door.session.utf8Option = utf8;
        // Nothing catches a ProgramExit here: each of these files must load, and an exit fails the
        // test.
        door::loadDropFile(
            t.door, {dir.path(), std::nullopt}, [](std::string_view) { return std::int16_t{9}; },
            [](const door::DoorSession&) {});
        // Each text is judged by itself. With -UTF8 the Latin-1 name keeps its bytes while the
        // board's name in the same file is still converted, which is why the board check below
        // depends on `utf8` alone.
        const bool converted = utf8 && name == &zoe;
        EXPECT_EQ(t.door.session.userName, converted ? zoeCp437 : *name);
        if (c.boardLine != 0) {
          EXPECT_EQ(t.door.session.boardName, utf8 ? boardCp437 : board);
        }
      }
    }
  }
}

}  // namespace
}  // namespace gax
