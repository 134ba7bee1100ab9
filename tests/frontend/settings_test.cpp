/*
 * Writes small TOML files into a temporary directory, reads them with readSettings and checks both
 * halves of the answer, the settings and the list of problems. A wrong or unknown setting costs a
 * message and leaves the other settings as written; a file that cannot be parsed or taken costs
 * one message and leaves the defaults. The fixture supplies the path, writeFile the bytes and
 * sameSettings the comparison. The last test reads the example from the source tree instead.
 */
#include "frontend/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using frontend::readSettings;
using frontend::Settings;

// Binary mode keeps the bytes as given, which the cases with NULs and broken UTF-8 need. The
// stream is a temporary, closed at the end of the statement, so the file is complete before it is
// read.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every problem as one text, for a trace that shows them all.
std::string joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& problem : problems) all += problem + "\n";
  return all;
}

// Compares field by field, so a field added to Settings has to be added here too; otherwise the
// checks for kept defaults would pass whatever it holds.
bool sameSettings(const Settings& a, const Settings& b) {
  return a.idleLimitSeconds == b.idleLimitSeconds && a.gamesPerDay == b.gamesPerDay &&
         a.dailyLimitMessage == b.dailyLimitMessage && a.boardName == b.boardName &&
         a.linkedPlay == b.linkedPlay && a.bulletinDirectory == b.bulletinDirectory &&
         a.bulletinTitle == b.bulletinTitle && a.leagueDirectory == b.leagueDirectory;
}

class SettingsFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "gax.toml"; }
  testing::TempDirectory dir_;
};

TEST_F(SettingsFile, EverySettingIsReadFromItsPlace) {
  // The settings outside a table stand first because TOML counts a key after a [table] line as
  // part of that table.
  writeFile(file(),
            "idle_limit_seconds = 600\n"
            "games_per_day = 3\n"
            "games_per_day_message = \"Enough for today\"\n"
            "board_name = \"The Pit BBS\"\n"
            "linked_play = true\n"
            "[bulletin]\n"
            "directory = \"/srv/bbs/text\"\n"
            "title = \"Caf\xc3\xa9 scores\" # \xc3\xa9\n"
            "[league]\n"
            "directory = \"league\"\n");
  const frontend::SettingsRead read = readSettings(file());
  EXPECT_TRUE(read.problems.empty()) << joined(read.problems);
  EXPECT_EQ(read.settings.idleLimitSeconds, 600);
  EXPECT_EQ(read.settings.gamesPerDay, 3);
  EXPECT_EQ(read.settings.dailyLimitMessage, "Enough for today");
  EXPECT_EQ(read.settings.boardName, "The Pit BBS");
  EXPECT_TRUE(read.settings.linkedPlay);
  EXPECT_EQ(read.settings.bulletinDirectory, "/srv/bbs/text");
  EXPECT_EQ(read.settings.bulletinTitle, "Caf\xc3\xa9 scores");
  EXPECT_EQ(read.settings.leagueDirectory, "league");
}

// Characters that Debian's parser mishandles where it looks for blanks (from U+00A1
// on) are read as written, wherever TOML takes them.
TEST_F(SettingsFile, EveryCharacterIsReadAsWritten) {
  const std::string awkward = "\xc2\xa1\xc3\xa9\xc7\x93\xe3\x80\x80\xef\xbb\xbb\xef\xbf\xbd";
  // The backslash at the end of the first line makes TOML drop the line break and the two blanks
  // after it, so the board name is x followed directly by the awkward text: the dropping has to
  // stop at its first character. The doubled backslash further down hands the parser an escape,
  // which must come out as UTF-8 bytes.
  writeFile(file(), "board_name = \"\"\"x\\\n  " + awkward + "\"\"\"\n" +
                        "games_per_day_message = '" + awkward + "' # " + awkward + "\n" +
                        "\"bulletin\".title = \"\\u00e9" + awkward + "\"\n");
  const frontend::SettingsRead read = readSettings(file());
  EXPECT_TRUE(read.problems.empty()) << joined(read.problems);
  EXPECT_EQ(read.settings.boardName, "x" + awkward);
  EXPECT_EQ(read.settings.dailyLimitMessage, awkward);
  EXPECT_EQ(read.settings.bulletinTitle, "\xc3\xa9" + awkward);
}

TEST_F(SettingsFile, DottedNamesAreTheSameSettings) {
  writeFile(file(), "bulletin.title = \"T\"\n");
  const frontend::SettingsRead read = readSettings(file());
  EXPECT_TRUE(read.problems.empty()) << joined(read.problems);
  EXPECT_EQ(read.settings.bulletinTitle, "T");
}

TEST_F(SettingsFile, AMissingFileIsEveryDefaultWithoutAWord) {
  const frontend::SettingsRead read = readSettings(file());
  EXPECT_TRUE(read.problems.empty());
  EXPECT_TRUE(sameSettings(read.settings, Settings{}));
  // The comparison with Settings{} would follow any change of a default; this pins the idle limit
  // at 320 seconds, as 320 * 100 = 32000.
  EXPECT_EQ(read.settings.idleLimitSeconds * 100, 32000);  // the door's own idle limit
}

// A value that is wrong keeps that setting's default and leaves the others as written;
// the message names the file, the line and the setting.
TEST_F(SettingsFile, AWrongValueNamesFileLineAndSettingAndKeepsItsDefault) {
  // The last two fields are fragments looked for anywhere in the message. The values fail in
  // different ways: 5 lies below the range, 99999999999 does not fit 32 bits and must still be
  // shown in full, 71 bytes is too long for a board name, and the tab and NUL come from escapes in
  // well-formed TOML. The last two entries use a table's name for a value and a setting's name for
  // a table.
  struct Case {
    std::string line;
    std::string saysSetting;
    std::string saysWhat;
  } cases[] = {
      {"idle_limit_seconds = \"600\"", "setting idle_limit_seconds", "found text"},
      {"idle_limit_seconds = 5", "setting idle_limit_seconds", "from 30 to 3600, found 5"},
      {"idle_limit_seconds = 99999999999", "setting idle_limit_seconds", "found 99999999999"},
      {"idle_limit_seconds = 600.5", "setting idle_limit_seconds", "found a number with"},
      {"games_per_day = -1", "setting games_per_day", "found -1"},
      {"games_per_day = true", "setting games_per_day", "found true or false"},
      {"games_per_day_message = \"\"", "setting games_per_day_message", "text of 0 byte"},
      {"linked_play = \"yes\"", "setting linked_play", "must be true or false"},
      {"linked_play = 1", "setting linked_play", "found 1"},
      {"board_name = [\"a\", \"b\"]", "setting board_name", "found a list"},
      {"board_name = \"" + std::string(71, 'x') + "\"", "setting board_name", "of 71 byte"},
      {"board_name = \"tab\\there\"", "setting board_name", "without control characters"},
      {"board_name = \"nul\\u0000\"", "setting board_name", "without control characters"},
      {"board_name = 1979-05-27", "setting board_name", "found a date"},
      {"bulletin = 3", "unknown setting bulletin", "ignored"},
      {"[bulletin.title]", "setting bulletin.title", "found a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // One other setting, written right, before the one that is wrong.
    const bool namesBoard = c.line.rfind("board_name", 0) == 0;
    writeFile(file(), std::string(namesBoard ? "games_per_day = 2" : "board_name = \"B\"") +
                          "\n\n" + c.line + "\n");
    const frontend::SettingsRead read = readSettings(file());
    ASSERT_EQ(read.problems.size(), 1u) << joined(read.problems);
    const std::string& problem = read.problems.front();
    EXPECT_EQ(problem.rfind(file().string() + ":3: ", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.saysSetting), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.saysWhat), std::string::npos) << problem;
    // Starts from the defaults and takes over only the good setting, so the comparison fails if
    // the wrong value got through or the good one was lost.
    Settings expected;
    if (namesBoard) {
      expected.gamesPerDay = 2;
    } else {
      expected.boardName = "B";
    }
    EXPECT_TRUE(sameSettings(read.settings, expected));
  }
}

TEST_F(SettingsFile, EveryValueOfTheWrongTypeIsOneMessageEach) {
  writeFile(file(),
            "idle_limit_seconds = false\ngames_per_day = \"3\"\ngames_per_day_message = 4\n"
            "board_name = 5\nlinked_play = 6\nbulletin.directory = 7\nbulletin.title = 8\n"
            "league.directory = false\n");
  const frontend::SettingsRead read = readSettings(file());
  // The file above has one line per setting, so a name added to settingNames() fails here until it
  // gets a line too. The message at index i belongs to line i + 1.
  ASSERT_EQ(read.problems.size(), frontend::settingNames().size()) << joined(read.problems);
  for (std::size_t i = 0; i < read.problems.size(); ++i) {
    EXPECT_NE(read.problems[i].find(":" + std::to_string(i + 1) + ": setting "), std::string::npos)
        << read.problems[i];
  }
  EXPECT_TRUE(sameSettings(read.settings, Settings{}));
}

TEST_F(SettingsFile, AnUnknownSettingIsAWarningAndTheRestIsRead) {
  writeFile(file(),
            "games_per_day = 4\nidle_limit = 60\n[colours]\nname = \"red\"\n"
            "[bulletin]\n\"caf\xc3\xa9\\u001b\" = 1\n");
  const frontend::SettingsRead read = readSettings(file());
  ASSERT_EQ(read.problems.size(), 3u) << joined(read.problems);
  EXPECT_EQ(read.problems[0], file().string() + ":2: unknown setting idle_limit ignored");
  EXPECT_EQ(read.problems[1], file().string() + ":3: unknown setting colours ignored");
  EXPECT_EQ(read.problems[2],
            file().string() + ":6: unknown setting bulletin.caf\xc3\xa9? ignored");
  EXPECT_EQ(read.settings.gamesPerDay, 4);
}

// No setting takes a fraction, but a file may hold one: every form TOML writes it in
// is read as a number (a wrong value where a whole number is due, an unknown setting
// elsewhere), and one that no double holds is the parser's mistake, told with its line.
TEST_F(SettingsFile, EveryFormOfAFractionIsReadAsANumberWithAFraction) {
  // TOML decides the type by spelling, not by value: 6e2 equals 600, a valid idle limit, and is
  // refused all the same. 5e-324 and 1.7976931348623157e308 are the smallest and largest positive
  // doubles, and inf and nan are floats to TOML as well.
  const std::string forms[] = {"600.5",
                               "6e2",
                               "6E+2",
                               "-0.0",
                               "+1.5",
                               "1_000.25",
                               "inf",
                               "-inf",
                               "nan",
                               "5e-324",
                               "1.7976931348623157e308",
                               "3.141592653589793238462643383279502884197"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    writeFile(file(),
              "games_per_day = 2\nratio = " + form + "\nidle_limit_seconds = " + form + "\n");
    const frontend::SettingsRead read = readSettings(file());
    ASSERT_EQ(read.problems.size(), 2u) << joined(read.problems);
    EXPECT_EQ(read.problems[0], file().string() + ":2: unknown setting ratio ignored");
    EXPECT_EQ(read.problems[1].rfind(file().string() + ":3: setting idle_limit_seconds", 0), 0u);
    EXPECT_NE(read.problems[1].find("found a number with a fraction"), std::string::npos)
        << read.problems[1];
    EXPECT_EQ(read.settings.gamesPerDay, 2);
  }
  for (const std::string form : {"1e999", "-1e999", "1e-400", "1.", ".5", "1e", "1__0.5"}) {
    SCOPED_TRACE(form);
    writeFile(file(), "games_per_day = 2\nratio = " + form + "\n");
    const frontend::SettingsRead read = readSettings(file());
    ASSERT_EQ(read.problems.size(), 1u) << joined(read.problems);
    EXPECT_EQ(read.problems[0].rfind(file().string() + ":2: ", 0), 0u) << read.problems[0];
    EXPECT_NE(read.problems[0].find("every setting keeps its default"), std::string::npos);
    EXPECT_TRUE(sameSettings(read.settings, Settings{}));
  }
}

// A file that is no settings file at all: one message, every default, and no wait.
TEST_F(SettingsFile, AFileThatCannotBeTakenLeavesEveryDefault) {
  // Each entry makes something at the settings path and gives a fragment of the one message
  // expected. The text with NULs states its length, 17 characters + 2 NULs + a line break = 20,
  // because a plain C string would end at the first NUL. Opening a fifo to read can block until a
  // writer comes, so that entry would hang a reader that simply opened it.
  struct Case {
    std::string name;
    std::string says;
    void (*make)(const fs::path&);
  } cases[] = {
      {"not TOML",
       ":2: ", [](const fs::path& p) { writeFile(p, "games_per_day = 3\nthis is not toml\n"); }},
      {"NUL bytes",
       ":1: ", [](const fs::path& p) { writeFile(p, std::string("games_per_day = 3\0\0\n", 20)); }},
      {"not UTF-8", ":1: ", [](const fs::path& p) { writeFile(p, "board_name = \"\xff\xfe\"\n"); }},
      // Letters with accents where no text may stand: the parser's own message.
      {"a letter with an accent as a key", ":2: ",
       [](const fs::path& p) { writeFile(p, "# caf\xc3\xa9 is fine here\n\xc3\xa9 = 1\n"); }},
      {"a sign after a value",
       ":1: ", [](const fs::path& p) { writeFile(p, "games_per_day = 3 \xc2\xa1\n"); }},
      {"a character of the plane the parser is given others in", ":1: a character of Unicode",
       [](const fs::path& p) { writeFile(p, "board_name = \"\xf3\xb0\x82\xa0\"\n"); }},
      {"a directory", "not a regular file", [](const fs::path& p) { fs::create_directory(p); }},
      {"a fifo", "not a regular file", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }},
      {"larger than a settings file", "larger",
       [](const fs::path& p) {
         std::ofstream out(p, std::ios::binary);
         out << "games_per_day = 3\n";
         out.seekp(100 * 1024 * 1024);  // a 100 MB file, sparse
         // This write gives the file its length, which seekp alone does not: one byte at offset
         // 104857600 makes 104857601 bytes.
         out << "\n";
       }},
      {"a dangling link", "not read",
       [](const fs::path& p) { fs::create_symlink("/nonexistent/gax.toml", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before make: the previous entry left a file, a directory or a fifo at the same
    // path. Making a directory or fifo over a file would fail, and opening the fifo for writing
    // would block.
    fs::remove_all(file());
    c.make(file());
    const frontend::SettingsRead read = readSettings(file());
    ASSERT_EQ(read.problems.size(), 1u) << joined(read.problems);
    EXPECT_EQ(read.problems[0].rfind(file().string(), 0), 0u) << read.problems[0];
    EXPECT_NE(read.problems[0].find(c.says), std::string::npos) << read.problems[0];
    EXPECT_NE(read.problems[0].find("every setting keeps its default"), std::string::npos);
    EXPECT_TRUE(sameSettings(read.settings, Settings{}));
  }
}

// The commented example the package installs holds every setting, each as the door
// reads it.
TEST(SettingsExample, HoldsEverySettingAndReadsWithoutAMistake) {
  const fs::path example = fs::path(GAX_SOURCE_DIR) / "doc" / "gax.toml.example";
  const std::string text = testing::fileContents(example);
  ASSERT_FALSE(text.empty());
  for (std::string_view name : frontend::settingNames()) {
    // Keeps the part after the last dot, so bulletin.title gives title. Without a dot rfind
    // returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    const std::string leaf(name.substr(name.rfind('.') + 1));
    EXPECT_NE(text.find("\n# " + leaf + " = "), std::string::npos) << name;
  }
  // With every setting taken out of its comment, the file reads as it says.
  std::string uncommented;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    // Only a comment line that holds " = " is uncommented, so prose stays a comment. Prose in the
    // example must therefore avoid " = ", or it is taken for a setting here.
    if (line.rfind("# ", 0) == 0 && line.find(" = ") != std::string::npos) line.erase(0, 2);
    uncommented += line + "\n";
    from = end + 1;
  }
  testing::TempDirectory dir;
  writeFile(dir.path() / "gax.toml", uncommented);
  const frontend::SettingsRead read = readSettings(dir.path() / "gax.toml");
  EXPECT_TRUE(read.problems.empty()) << joined(read.problems);
}

}  // namespace
}  // namespace gax
