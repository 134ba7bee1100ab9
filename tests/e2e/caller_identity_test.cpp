// The real gax as a hostile caller or a busy board would meet it: ports the door does
// not know, several nodes recording new callers at once, a caller typing the sysop's
// moves, names that hold terminal commands, and a node that is not there.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kPortLine = 4;
constexpr int kFirstNameLine = 7;
constexpr int kLastNameLine = 8;
constexpr int kStatusRow = 24;
// A score record is 28 bytes: the games are read at byte 8, and the handle fills bytes 12 to 27,
// which is 16 characters.
constexpr std::size_t kRecordLength = 28;
constexpr std::size_t kHandleOffset = 12;
constexpr std::size_t kGamesOffset = 8;
constexpr std::chrono::milliseconds kCallerKeysFirst{300};

std::string dorinfo(std::string_view port, std::string_view firstName, std::string_view lastName) {
  // Starts from a whole fixture and replaces three lines, so the other fields stay as the fixture
  // has them.
  std::string text = dropFileFixture("enigma/DORINFO1.DEF");
  text = withLine(text, kPortLine, port);
  text = withLine(text, kFirstNameLine, firstName);
  return withLine(text, kLastNameLine, lastName);
}

// The handles of the score file with their games, in file order.
std::vector<std::pair<std::string, int>> scoreRecords(const fs::path& scoreFile) {
  const std::string bytes = testing::fileContents(scoreFile);
  std::vector<std::pair<std::string, int>> records;
  // An incomplete record at the end is left out: 60 bytes give two records.
  for (std::size_t at = 0; at + kRecordLength <= bytes.size(); at += kRecordLength) {
    std::string handle = bytes.substr(at + kHandleOffset, kRecordLength - kHandleOffset);
    // Strips the blanks that pad a handle: "ZORRO" is stored with 11 of them. For a handle of
    // blanks alone, npos + 1 wraps to 0 and the whole string is erased.
    handle.erase(handle.find_last_not_of(' ') + 1);
    // Reads one byte of the count, enough for the few games played here. The cast keeps values
    // above 127 from turning negative.
    records.emplace_back(handle, static_cast<unsigned char>(bytes[at + kGamesOffset]));
  }
  return records;
}

// From the menu: a game against the computer, quit at once, recorded, back at the menu.
::testing::AssertionResult playQuitGame(GaxRun& run, const VtScreen& screen,
                                        const VtScreen& keyboard) {
  // Has to start at the menu. The keys go in at `keyboard` while the prompts are awaited on
  // `screen`, and each key waits for the prompt it answers.
  run.typeKeys(keyboard, "c");
  if (auto shown = run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                                 "the game's first prompt");
      !shown) {
    return shown;
  }
  run.typeKeys(keyboard, "q");
  if (auto shown = run.waitUntil([&] { return gameResultShown(screen); }, "the result"); !shown) {
    return shown;
  }
  run.typeKeys(keyboard, " ");
  return run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game");
}

// With -STDIO the port field must not decide where the caller is: a known port, an unknown one and
// a plain word all lead to the caller's menu, and none may fall back to local mode.
TEST(PortField, UnknownPortWithStdioIsTheCallerOnStandardInputAndOutput) {
  for (const char* port : {"COM1:", "COM7", "NONE"}) {
    SCOPED_TRACE(port);
    GaxRun run;
    run.addFile("DORINFO1.DEF", dorinfo(port, "JANE", "DOE"));
    ASSERT_TRUE(run.start({"-QBBS", "-STDIO"}, CallerLine::Stdio));
    VtScreen& caller = run.caller();
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));
    EXPECT_EQ(run.callerBytes().find("LOCAL Mode"), std::string::npos) << caller.dump();
    EXPECT_EQ(caller.readRow(kStatusRow), "") << "the sysop's status line reached the caller";
    run.typeKeys(caller, "q");
    EXPECT_TRUE(exitsWithStatusZero(run));
  }
}

// The caller is on the second pty here, so the menu appears there only if the field is still taken
// as COM1 despite the colon or the blanks.
TEST(PortField, PortWithAColonOrBlanksIsThatPort) {
  for (const char* port : {"COM1:", " COM1 "}) {
    SCOPED_TRACE(port);
    GaxRun run;
    run.addFile("DORINFO1.DEF", dorinfo(port, "JANE", "DOE"));
    ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::SecondPty));
    ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the caller's menu"));
    EXPECT_FALSE(run.local().contains("Running in LOCAL Mode.")) << run.local().dump();
    run.typeKeys(run.caller(), "q");
    EXPECT_TRUE(exitsWithStatusZero(run));
  }
}

// Without -STDIO the door has no line on which to reach these callers, so it must stop. An empty
// field and the word LOCAL are refused too, not played as a local session.
TEST(PortField, UnknownPortWithoutStdioStopsNamingTheFileAndLine) {
  for (const char* port : {"COM5", "COM99", "", "LOCAL"}) {
    SCOPED_TRACE(port);
    GaxRun run;
    run.addFile("DORINFO1.DEF", dorinfo(port, "JANE", "DOE"));
    ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::None));
    std::optional<ChildStatus> status = run.waitForExit();
    ASSERT_TRUE(status.has_value()) << run.report();
    // Passes for any end other than exit status 0; the text checked below is what shows that the
    // port was refused.
    EXPECT_FALSE(status->exited && status->exitCode == 0) << status->describe();
    // The message has to name the line at fault and also the switch that would make the port
    // acceptable.
    for (const char* part : {"DORINFO1.DEF line 4", "-STDIO"}) {
      EXPECT_NE(run.localBytes().find(part), std::string::npos) << run.report();
    }
    EXPECT_EQ(run.localBytes().find("LOCAL Mode"), std::string::npos);
  }
}

// Nodes of one board whose new callers' sessions overlap: every caller looked up while
// nobody was in the file, all recorded afterwards, then each calling once more.
TEST(SharedDoorDirectory, OverlappingNewCallersKeepOneRecordEach) {
  struct Caller {
    const char* firstName;
    const char* lastName;
    const char* handle;
  };
  // The handles must differ within their first 16 characters, or two callers would share a record
  // and the count of records would come out too low.
  const Caller callers[] = {
      {"ZORRO", "", "ZORRO"},                         // a one-word handle
      {"alice", "alice", "alice"},                    // the board's one name twice
      {"SIXTEEN", "CHARS ABC", "SIXTEEN CHARS ABC"},  // 17: cut to 16
      {"A THIRTY CHARACTER", "NAME CALLER X", "A THIRTY CHARACT"},
  };
  const std::string pattern = (fs::temp_directory_path() / "gax-nodes-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a string of its own that it may
  // change.
  std::string directoryName = pattern;
  ASSERT_NE(mkdtemp(directoryName.data()), nullptr);
  const fs::path door = directoryName;
  // Round 1 creates the records and round 2 must find them again, so each caller's games equal the
  // round number.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Keeps all the nodes' programs going until the round ends. They share the door directory and
    // its score file, but each reads a drop file of its own, in node1 to node4.
    std::vector<std::unique_ptr<GaxRun>> nodes;
    int node = 0;
    for (const Caller& caller : callers) {
      const std::string nodeDirectory = "node" + std::to_string(++node);
      auto run = std::make_unique<GaxRun>(door);
      run->addFile(nodeDirectory + "/DORINFO1.DEF",
                   dorinfo("COM1", caller.firstName, caller.lastName));
      ASSERT_TRUE(run->start({"-QBBS", "-STDIO", nodeDirectory}, CallerLine::Stdio));
      nodes.push_back(std::move(run));
    }
    // Every node a step at a time, so that the sessions overlap throughout.
    const auto everyNode = [&](std::string_view keys, bool (*shown)(const VtScreen&),
                               std::string_view what) {
      // All nodes get their keys before any is waited for. With typing and waiting in one loop,
      // each node would finish its step before the next began, and the recordings would hardly
      // meet.
      for (auto& run : nodes) run->typeKeys(run->caller(), keys);
      for (auto& run : nodes) {
        // A failed ASSERT leaves only this lambda, so each call is wrapped in
        // ASSERT_NO_FATAL_FAILURE to end the test as well.
        ASSERT_TRUE(run->waitUntil([&] { return shown(run->caller()); }, what));
      }
    };
    // No keys yet: this only waits until the last node has its menu, before any node starts a
    // game.
    ASSERT_NO_FATAL_FAILURE(everyNode("", menuPromptShown, "the menu"));
    // movePromptShown needs a row as well, so a lambda without captures adapts it to the function
    // pointer everyNode takes.
    ASSERT_NO_FATAL_FAILURE(everyNode(
        "c", [](const VtScreen& screen) { return movePromptShown(screen, kFromPromptRow); },
        "the first move prompt"));
    ASSERT_NO_FATAL_FAILURE(everyNode("q", gameResultShown, "the result"));
    ASSERT_NO_FATAL_FAILURE(everyNode(" ", menuPromptShown, "the menu after the game"));
    for (auto& run : nodes) run->typeKeys(run->caller(), "q");
    // All programs have ended before the score file is read, so no record is still on its way.
    for (auto& run : nodes) EXPECT_TRUE(exitsWithStatusZero(*run));
    std::map<std::string, int> games;
    for (const auto& [handle, played] : scoreRecords(door / "gaxscore.dat")) {
      // emplace refuses a handle it already holds, which is how a second record for the same
      // caller is noticed.
      EXPECT_TRUE(games.emplace(handle, played).second) << "two records for " << handle;
    }
    // Compared before the loop below, where operator[] would add a missing handle and so change
    // the size.
    EXPECT_EQ(games.size(), std::size(callers));
    for (const Caller& caller : callers) {
      // Cut to 16 characters like the stored handle: "SIXTEEN CHARS ABC" is looked up as "SIXTEEN
      // CHARS AB". A missing handle counts as 0 games, which matches neither round.
      EXPECT_EQ(games[std::string(caller.handle).substr(0, 16)], round) << caller.handle;
    }
  }
  std::error_code ignored;
  fs::remove_all(door, ignored);
}

// In a game against the sysop, the caller types the sysop's move at the sysop's prompt.
TEST(SysopGame, CallerCannotMakeTheSysopsMove) {
  GaxRun run;
  run.addFile("DORINFO1.DEF", dorinfo("COM1", "JANE", "DOE"));
  ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::SecondPty));
  VtScreen& caller = run.caller();
  VtScreen& sysop = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));
  run.typeKeys(caller, "h");
  ASSERT_TRUE(run.waitForText(sysop, "Press Space-Bar"));
  run.typeKeys(sysop, " ");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); },
                            "the caller's first prompt"));
  ASSERT_TRUE(playGreedyMove(run, caller, caller));
  ASSERT_TRUE(run.waitUntil([&] { return sysop.readRow(kSysopFromRow).ends_with("(FROM):"); },
                            "the sysop's prompt"));
  run.typeKeys(caller, "a7a6");  // the sysop's copy along the top row
  // Time for the caller's keys to arrive before the sysop's (a pause, not a measurement).
  static_cast<void>(run.waitUntil([] { return false; }, "a pause", kCallerKeysFirst));
  // Square by square, each once the program waits for it.
  ASSERT_TRUE(sysopCopiesG1ToF1(run, caller, sysop));
  std::optional<BoardView> board = BoardView::read(caller);
  ASSERT_TRUE(board.has_value()) << run.report();
  EXPECT_EQ(board->at(6, 1), Piece::Opponent) << "the sysop's F1 is missing\n" << run.report();
  EXPECT_EQ(board->at(1, 6), Piece::Empty) << "the caller moved for the sysop\n" << run.report();
  ASSERT_TRUE(callerQuitsToTheMenu(run, caller));
  run.typeKeys(caller, "q");
  EXPECT_TRUE(exitsWithStatusZero(run));
}

// A name or a stored handle that holds escape sequences reaches no terminal as one.
TEST(HostileNames, EscapeSequencesArriveAsTextAndAreStoredAsText) {
  GaxRun run;
  const std::string osc = "\x1b]0;owned\x07";
  // Both halves of the name carry commands: a window title in the first, and a clear screen, a
  // status request and a bare control byte in the last.
  run.addFile("DORINFO1.DEF", dorinfo("COM1", "EVIL" + osc, "\x1b[2J\x1b[5n\x01"));
  // An older record, written before names were cleaned.
  std::string old(kRecordLength, '\0');
  old.replace(kHandleOffset, 16, "\x1b]0;old\x07\x1b[6n     ");
  run.addFile("gaxscore.dat", old);
  ASSERT_TRUE(run.start({"-QBBS"}, CallerLine::SecondPty));
  VtScreen& caller = run.caller();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the caller's menu"));
  ASSERT_TRUE(playQuitGame(run, caller, caller));
  // The score list is where the handle already in the file gets shown, next to the new caller's.
  run.typeKeys(caller, "v");
  ASSERT_TRUE(run.waitForText(caller, "<Press Any KEY>"));
  // The form feed comes before the title, so a terminal that clears on it keeps it.
  EXPECT_TRUE(caller.contains("GAX High Scores")) << caller.dump();
  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(exitsWithStatusZero(run));

  // Both streams are searched, since the sysop's terminal shows the session too.
  for (const std::string* bytes : {&run.localBytes(), &run.callerBytes()}) {
    for (const char* command : {"\x1b]", "\x1b[5n", "\x1b[6n", "\x01"}) {
      // The message skips the first byte of the command, the control byte itself, so that a
      // failure does not send it to the terminal of whoever runs the test.
      EXPECT_EQ(bytes->find(command), std::string::npos)
          << (bytes == &run.localBytes() ? "sysop" : "caller") << " got " << command + 1;
    }
  }
  // Each control byte turns into one question mark and the rest stays readable. The blank between
  // "owned?" and "?[2J" is the one that joins first and last name.
  EXPECT_NE(run.callerBytes().find("EVIL?]0;owned? ?[2J?[5n?"), std::string::npos);
  EXPECT_NE(run.callerBytes().find("?]0;old??[6n"), std::string::npos) << "the old record";
  const std::vector<std::pair<std::string, int>> records =
      scoreRecords(run.directory() / "gaxscore.dat");
  // Asserted, because the new caller's record is read at index 1, behind the old one.
  ASSERT_EQ(records.size(), 2U);
  // The cleaned name is cut to 16 characters, and the last one kept is the question mark that
  // replaced the last name's first escape.
  EXPECT_EQ(records[1].first, "EVIL?]0;owned? ?");
}

TEST(NamedNode, NodeThatIsNotThereIsReportedAndNoOtherCallerIsPlayed) {
  // The missing node is named once by its drop file and once by its directory.
  for (const char* named : {"node2/DORINFO2.DEF", "node2"}) {
    SCOPED_TRACE(named);
    GaxRun run;
    // A complete drop file of another caller lies in the directory the door starts in. The door
    // must not fall back to it when the named one is missing.
    run.addFile("DORINFO1.DEF", dorinfo("COM0", "OTHER", "NODE"));
    ASSERT_TRUE(run.start({"-QBBS", named}, CallerLine::None));
    ASSERT_TRUE(exitsWithStatusZero(run));
    EXPECT_NE(run.localBytes().find("Missing " + std::string(named) + "."), std::string::npos)
        << run.report();
    // The door says "Confirmed" once it has accepted a drop file, so the word must not appear.
    EXPECT_EQ(run.localBytes().find("Confirmed"), std::string::npos) << run.report();
    EXPECT_EQ(run.localBytes().find("OTHER"), std::string::npos) << run.report();
    // The other caller's file has to stay where it is for the node it belongs to.
    EXPECT_TRUE(fs::exists(run.directory() / "DORINFO1.DEF"));
  }
}

}  // namespace
}  // namespace gax::e2e
