/*
 * Checks the display of text files and the log, using real files in a temporary directory made for
 * each test. showTextFile looks the name up in homeDirectory, sends the text line by line to both
 * sides and, between lines, takes keys and notices a caller who has gone. A file that cannot be
 * shown gives a message and an entry in bbs.log instead. Tests that run several cases build a new
 * door for each on the same directory.
 */
#include "door/text_display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "doubles/test_door.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

class TextDisplay : public ::testing::Test {
 protected:
  TextDisplay() {
    std::string pattern = (fs::temp_directory_path() / "gax-text-XXXXXX").string();
    // mkdtemp creates the directory and writes its name over the six X characters, so it needs a
    // writable buffer and not a constant string.
    home = mkdtemp(pattern.data());
    t.door.homeDirectory = home;
    t.clock.setDate("12-21-1993");
    t.clock.setTime(14, 3, 59);
  }
  ~TextDisplay() override {
    // With an error_code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void writeFile(const std::string& name, const std::string& content) {
    // Binary mode keeps line ends as given. The temporary stream closes at the end of the
    // statement, so the content is in the file before the test goes on.
    std::ofstream(home / name, std::ios::binary) << content;
  }
  std::string readFile(const std::string& name) {
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream in(home / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TestDoor t;
  fs::path home;
};

TEST_F(TextDisplay, EveryLineGoesToBothSidesWithCrLf) {
  t.remote();
  writeFile("GAX.INS", "\x1b[1mRules\x1b[0m\r\nLF only\n\nlast line without an end");
  door::showTextFile(t.door, "GAX.INS");
  // CR LF and bare LF both come out as CR LF, the empty line is kept, and the last line gains the
  // end it lacked.
  const std::string shown = "\x1b[1mRules\x1b[0m\r\nLF only\r\n\r\nlast line without an end\r\n";
  EXPECT_EQ(t.console.output(), shown);
  EXPECT_EQ(t.uart.sent(), shown);
  EXPECT_FALSE(fs::exists(home / "bbs.log"));
}

// A caller who hangs up during a long file stops the display: the rest is not run
// through the console for nobody.
TEST_F(TextDisplay, CallerGoneStopsTheDisplay) {
  t.remote();
  std::string text;
  for (int line = 1; line <= 300; ++line) text += "line " + std::to_string(line) + "\r\n";
  writeFile("GAX.INS", text);
  // The caller holds the display after the first line and hangs up in the pause.
  t.uart.pushInput("\x13");
  t.waiter.at(1, [this] { t.uart.dropCarrier(); });
  door::showTextFile(t.door, "GAX.INS");
  EXPECT_FALSE(t.door.session.online);
  EXPECT_EQ(t.console.output(), "line 1\r\n");
}

TEST_F(TextDisplay, NameFoundWhateverItsCase) {
  t.local();
  // On a file system that tells case apart, only a search that ignores case finds this file.
  writeFile("gax.ins", "found\r\n");
  door::showTextFile(t.door, "GAX.INS");
  EXPECT_EQ(t.console.output(), "found\r\n");
}

// Keys typed during the display are taken by the pause check after each line; none of
// them stops the display, which always runs to the end of the file.
TEST_F(TextDisplay, KeysDuringTheDisplayDoNotStopIt) {
  t.local();
  writeFile("GAX.INS", "one\r\ntwo\r\nthree\r\n");
  // Two keys against three lines: even at one key per check, there are enough checks to take both.
  t.keyboard.pushText("\x03q");
  door::showTextFile(t.door, "GAX.INS");
  EXPECT_EQ(t.console.output(), "one\r\ntwo\r\nthree\r\n");
  EXPECT_TRUE(t.keyboard.empty());
}

TEST_F(TextDisplay, MissingOrEmptyFileIsReportedAndLogged) {
  struct Case {
    const char* name;
    bool present;
  } cases[] = {{"missing", false}, {"empty", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestDoor fresh;
    fresh.remote();
    fresh.door.homeDirectory = home;
    // The date is not set, so the 931221 expected below comes from the fake clock's default.
    fresh.clock.setTime(14, 3, 59);
    if (c.present) writeFile("GAX.INS", "");
    // Entries are appended, so the entry of the case before would spoil the exact comparison.
    // Removing a log that does not exist is no error.
    fs::remove(home / "bbs.log");
    door::showTextFile(fresh.door, "GAX.INS");
    // The shown text has a blank after its full stop; the log entry has none.
    EXPECT_EQ(fresh.console.output(), "File: GAX.INS missing. \r\n");
    EXPECT_EQ(fresh.uart.sent(), "File: GAX.INS missing. \r\n");
    EXPECT_EQ(readFile("bbs.log"), "931221 14:03:59 File: GAX.INS missing.\r\n");
    // The empty file has been deleted, and the missing one was not created by the attempt to open
    // it.
    EXPECT_FALSE(fs::exists(home / "GAX.INS"));
  }
}

// Only an empty regular file is as good as none and removed: anything else that
// cannot be shown is the sysop's, and stays where it is.
TEST_F(TextDisplay, FileThatIsNoPlainFileIsReportedAndLeftAlone) {
  struct Case {
    const char* kind;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to an empty file",
       [](const fs::path& p) {
         std::ofstream(p.parent_path() / "empty.txt").flush();
         fs::create_symlink("empty.txt", p);
       }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path instructions = home / "GAX.INS";
    fs::remove_all(instructions);
    c.make(instructions);
    testing::TestDoor fresh;
    fresh.door.homeDirectory = home;
    // The fifo has no writer, so a plain blocking open for reading would hang here.
    door::showTextFile(fresh.door, "GAX.INS");
    EXPECT_EQ(fresh.console.output(), "File: GAX.INS missing. \r\n");
    // symlink_status looks at the link itself. A check that followed it would call the dangling
    // link absent even while it is still there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(instructions))) << "removed";
    fs::remove_all(instructions);
  }
  // remove_all on a link deletes just the link, so the clean-up in the loop cannot be what took
  // the target away.
  EXPECT_TRUE(fs::exists(home / "empty.txt")) << "the link's target was removed";
}

TEST_F(TextDisplay, LogIsAppendedNeverRewritten) {
  writeFile("bbs.log", "earlier line\r\n");
  door::logLine(t.door, "File: GAX.INS missing.");
  // One second later, over the turn of the minute: each entry carries the time at which it was
  // written.
  t.clock.setTime(14, 4, 0);
  door::logLine(t.door, "File: GAX.INS missing.");
  EXPECT_EQ(readFile("bbs.log"),
            "earlier line\r\n"
            "931221 14:03:59 File: GAX.INS missing.\r\n"
            "931221 14:04:00 File: GAX.INS missing.\r\n");
}

TEST_F(TextDisplay, LogInAMissingDirectoryIsSkippedWithoutMakingIt) {
  t.door.homeDirectory = home / "no such directory";
  // The failure stays silent: an exception from logLine would fail the test as well.
  door::logLine(t.door, "nothing happens");
  EXPECT_FALSE(fs::exists(home / "no such directory"));
}

TEST(LogDate, YearMonthDayFromTheDateText) {
  struct Case {
    const char* dateText;
    const char* logDate;
  } cases[] = {{"01-05-2004", "040105"}, {"12-21-1993", "931221"}, {"02-29-2000", "000229"}};
  // The text is month-day-year. 12-21-1993 gives the year's last two digits 93, then 12 and 21;
  // leading zeros stay, as in 040105.
  for (const Case& c : cases) EXPECT_EQ(door::logDateFromDateText(c.dateText), c.logDate);

  testing::TestDoor t;
  t.clock.setDate("01-05-2004");
  EXPECT_EQ(door::logDate(t.door), "040105");
}

}  // namespace
}  // namespace gax
