// The score bulletins: the four formats of a fixed score file byte for byte, the ranking,
// what a hostile name or title becomes, the screen they fit, the bad input they meet,
// and the bulletins the door keeps fresh after a recorded game.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/child_process_support.h"
#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "frontend/bulletin.h"
#include "frontend/bulletin_command.h"
#include "frontend/bulletin_data.h"
#include "frontend/bulletin_json.h"
#include "frontend/bulletin_text.h"
#include "frontend/score_recording.h"
#include "scores/score_store.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using frontend::BulletinData;
using scores::ScoreRecord;

// 21 callers: names with code page 437 letters, a tab, ESC and BEL, DEL, a quote and a
// backslash; ties on the high score with fewer and equal games; the widest numbers; a
// negative high score. See gaxscore.dat's records in the JSON golden file.
const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";

// Binary mode keeps the bytes as given, which the cut-off and locale-free comparisons rely on. An
// existing file is emptied first, and the stream is a temporary that closes at the end of the
// statement, so the file is complete when this returns.
void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

frontend::CommandLine bulletinOptions(std::vector<std::string> arguments) {
  return frontend::parseCommandLine(arguments);
}

// The stamp is 6 digits, a space, 8 characters of time and a space: 16 in all. A line no longer
// than that is returned whole, so a line without a stamp shows up in a failed comparison instead
// of vanishing.
std::string withoutLogStamp(std::string line) {
  constexpr std::size_t kStampLength = 16;  // "YYMMDD HH:MM:SS "
  return line.size() > kStampLength ? line.substr(kStampLength) : line;
}

// Splits at the line feed alone, so a carriage return stays at the end of each line and the
// expected text has to carry it. A log that does not exist gives no lines.
std::vector<std::string> logLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(withoutLogStamp(line));
  return lines;
}

// GoogleTest builds a new fixture object for each test, so each has an empty temporary directory
// of its own to stand for the door's directory.
class BulletinTest : public ::testing::Test {
 protected:
  // Without an overwrite option copy_file throws when the target exists, so a test that needs the
  // fixture twice must remove the score file first.
  void useFixture() { fs::copy_file(kFixtures / "gaxscore.dat", door() / "gaxscore.dat"); }
  const fs::path& door() const { return directory.path(); }
  // Takes the arguments through the real parser but runs the command in this process. The exit
  // status, standard output and messages come back as values to compare.
  frontend::BulletinRun run(std::vector<std::string> arguments) {
    return frontend::runBulletinCommand(bulletinOptions(std::move(arguments)), door());
  }
  testing::TempDirectory directory;
};

TEST_F(BulletinTest, FourFormatsOfTheFixtureByteForByte) {
  useFixture();
  // The file's extension chooses the format. Two of the names are given in mixed or upper case, so
  // the loop also holds the command to accepting a format name in any case.
  for (const char* golden : {"gaxtop.ans", "gaxtop.asc", "gaxtop.txt", "gaxtop.json"}) {
    SCOPED_TRACE(golden);
    const std::string extension = fs::path(golden).extension().string();
    const char* format = extension == ".ans"   ? "ansi"
                         : extension == ".asc" ? "ASCII"
                         : extension == ".txt" ? "Utf8"
                                               : "json";
    const frontend::BulletinRun toStandardOutput = run({std::string("--bulletin=") + format});
    EXPECT_EQ(toStandardOutput.exitStatus, 0);
    EXPECT_TRUE(toStandardOutput.messages.empty());
    EXPECT_EQ(toStandardOutput.standardOutput, testing::fileContents(kFixtures / golden));

    // The files go to a directory of their own, apart from the score file, so that the listing
    // after the loop shows just what the command wrote there, and a leftover temporary file would
    // fail it.
    const fs::path output = door() / "out" / golden;
    fs::create_directories(output.parent_path());
    const frontend::BulletinRun toFile =
        run({std::string("--bulletin=") + format, "--output=" + output.string()});
    EXPECT_EQ(toFile.exitStatus, 0);
    EXPECT_TRUE(toFile.standardOutput.empty());
    EXPECT_EQ(testing::fileContents(output), testing::fileContents(kFixtures / golden));
  }
  EXPECT_EQ(testing::fileNamesIn(door() / "out"),
            (std::set<std::string>{"gaxtop.ans", "gaxtop.asc", "gaxtop.json", "gaxtop.txt"}));
}

TEST_F(BulletinTest, JsonHoldsEveryRecordWithItsRankAndReadableNames) {
  useFixture();
  // The é has a code page 437 form and the quotes need escaping in JSON; both must come back from
  // the parser exactly as they were typed.
  const nlohmann::json bulletin =
      nlohmann::json::parse(run({"--bulletin=json", "--title=Caf\xC3\xA9 \"Top\""}).standardOutput);
  EXPECT_EQ(bulletin["format"], frontend::kJsonBulletinFormat);
  EXPECT_EQ(bulletin["title"], "Caf\xC3\xA9 \"Top\"");
  const std::vector<ScoreRecord> stored = scores::readScoreRecords(door() / "gaxscore.dat");
  const nlohmann::json& records = bulletin["records"];
  ASSERT_EQ(records.size(), stored.size());
  std::set<int> ranks;
  // The JSON keeps the records in the order of the score file and gives the rank as a member, so
  // index i pairs with stored record i. Record numbers start at 1, hence i + 1.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(records[i]["record"], i + 1);
    EXPECT_EQ(records[i]["userNumber"], stored[i].userNumber);
    EXPECT_EQ(records[i]["highScore"], stored[i].highScore);
    EXPECT_EQ(records[i]["games"], stored[i].gamesPlayed);
    ranks.insert(records[i]["rank"].get<int>());
  }
  // As many different ranks as records, the lowest 1 and the highest the number of records, leave
  // no room for a gap or a tie: the ranks are 1 to 21, each used once.
  EXPECT_EQ(ranks.size(), stored.size());
  EXPECT_EQ(*ranks.begin(), 1);
  EXPECT_EQ(*ranks.rbegin(), static_cast<int>(stored.size()));
  // The record numbers count from 1, as in the JSON. The name of record 13 is written as two
  // literals because a \x escape takes every hexadecimal digit after it, and the letter e is one.
  struct Name {
    std::size_t record;
    const char* shown;
  } names[] = {
      {3, "Jos\xC3\xA9 Mu\xC3\xB1oz"},   // code page 437 0x82 and 0xA4
      {4, "\xC3\x85ke \xC3\x96stberg"},  // 0x8F and 0x99
      {6, "Evil?[2J?Bell"},              // ESC and BEL
      {11, "Tab?here"},                  // a tab
      {13,
       "Gr\xC3\xBC\xC3\x9F"
       "e"},                  // 0x81 and 0xE1
      {15, "Quote\"Back\\"},  // escaped by JSON, read back whole
      {17, "Gi?na"},          // DEL
  };
  for (const Name& name : names) EXPECT_EQ(records[name.record - 1]["name"], name.shown);
  // Index 9 is record 10. With 21 records in the file, rank 21 is the last place.
  EXPECT_EQ(records[9]["highScore"], -3);
  EXPECT_EQ(records[9]["rank"], 21) << "a negative high score ranks last";
}

TEST(BulletinRanking, HighScoreThenFewerGamesThenRecordOrder) {
  // The records are given as high score, user number, games and name; ranked lists indexes into
  // them, best first. In the second case all have 30 points and 5, 2 and 3 games, so the order is
  // 1, 2, 0. The signed case has both ends of the range, where comparing by subtraction would
  // overflow and an unsigned comparison would put -1 near the top.
  struct Case {
    const char* what;
    std::vector<ScoreRecord> records;
    std::vector<std::size_t> ranked;
  } cases[] = {
      {"higher high score first", {{10, 1, 1, "a"}, {30, 2, 9, "b"}, {20, 3, 1, "c"}}, {1, 2, 0}},
      {"equal high scores: fewer games first",
       {{30, 1, 5, "a"}, {30, 2, 2, "b"}, {30, 3, 3, "c"}},
       {1, 2, 0}},
      {"equal in both: record order",
       {{30, 1, 2, "a"}, {49, 2, 1, "b"}, {30, 3, 2, "c"}, {30, 4, 2, "d"}},
       {1, 0, 2, 3}},
      {"signed comparison",
       {{-1, 1, 1, "a"}, {INT32_MIN, 2, 1, "b"}, {0, 3, 1, "c"}, {INT32_MAX, 4, INT32_MAX, "d"}},
       {3, 2, 0, 1}},
      {"no records", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frontend::rankedRecordIndexes(c.records), c.ranked);
  }
}

// The text forms take the best callers without ranking the whole file: they must be the
// ranking's first, in its order, ties and all, for any number asked.
TEST(BulletinRanking, BestCallersAreTheFirstOfTheWholeRanking) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a round that
  // fails fails again in the next run.
  std::mt19937 random(20270102);
  for (int round = 0; round < 50; ++round) {
    std::vector<ScoreRecord> records;
    // Draws 0 to 299 records, so a round may have none at all.
    for (std::size_t i = random() % 300; i > 0; --i) {
      // Few distinct numbers, so that many records tie; now and then the ends of the range.
      const auto number = [&random] {
        // One draw in ten takes any 32-bit value, negative ones included; the others are -1 to 3.
        // High scores and games both come from here, so many records tie on both and only their
        // place in the file decides.
        return random() % 10 == 0 ? static_cast<std::int32_t>(random())
                                  : static_cast<std::int32_t>(random() % 5) - 1;
      };
      records.push_back({number(), 1, number(), "x"});
    }
    const std::vector<std::size_t> ranked = frontend::rankedRecordIndexes(records);
    // Asks for none, for one, for some, for exactly all and for more than there are.
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{17}, records.size(), records.size() + 5}) {
      // The minimum keeps the end iterator inside the ranking: with 10 records and a count of 15,
      // the expected answer is all 10.
      const std::vector<std::size_t> first(
          ranked.begin(),
          ranked.begin() + static_cast<std::ptrdiff_t>(std::min(count, ranked.size())));
      ASSERT_EQ(frontend::bestRecordIndexes(records, count), first)
          << "round " << round << ", " << count << " of " << records.size();
    }
  }
}

// Every byte a handle can hold, and a title longer than the screen with control bytes:
// the plain forms stay plain and every form fits an 80 x 24 screen.
TEST(BulletinForms, EveryByteOfANameStaysInsideItsFormAndTheScreen) {
  BulletinData data;
  // The title is far wider than the screen and ends in a clear-screen sequence and a BEL, so it
  // tries both the cutting to width and the replacing of control bytes.
  data.title = frontend::bulletinTitleFromArgument(std::string(200, 'T') + "\x1b[2J\x07");
  // Sixteen handles of sixteen bytes cover 0 to 255 once each. The first holds NUL, line feed,
  // carriage return and ESC, any of which would break a row if it got through. Appending to a
  // std::string keeps the NUL as an ordinary character.
  for (int first = 0; first < 256; first += 16) {
    std::string handle;
    for (int byte = first; byte < first + 16; ++byte) handle += static_cast<char>(byte);
    data.records.push_back({first, first, 1, handle});
  }
  constexpr std::size_t kMostRows = 23;  // the board's prompt takes the 24th
  constexpr std::size_t kMostColumns = 79;

  const std::string ascii = renderBulletin(data, frontend::BulletinFormat::Ascii);
  for (char c : ascii) {
    // Plain char may be signed, which would make bytes from 128 up negative and the range check
    // misleading. The cast to int makes a failure print a number and not a raw character.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE((byte >= 32 && byte < 127) || c == '\r' || c == '\n') << int(byte);
  }
  const std::string utf8 = renderBulletin(data, frontend::BulletinFormat::Utf8);
  EXPECT_EQ(utf8.find('\x1b'), std::string::npos);
  const std::string ansi = renderBulletin(data, frontend::BulletinFormat::Ansi);

  // The text is held by reference, so the three strings must outlive the table. Only the UTF-8
  // form ends its lines with a bare line feed.
  struct Form {
    const char* name;
    const std::string& text;
    std::string_view lineEnd;
  } forms[] = {{"ascii", ascii, "\r\n"}, {"utf8", utf8, "\n"}, {"ansi", ansi, "\r\n"}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::size_t rows = 0;
    // Each pass measures one line, from start to the next line end. Rows count line ends, so a
    // last piece without one is measured for width and then leaves the loop uncounted.
    for (std::size_t start = 0; start < form.text.size();) {
      std::size_t end = form.text.find(form.lineEnd, start);
      if (end == std::string::npos) end = form.text.size();
      std::size_t columns = 0;
      bool inEscape = false;
      for (std::size_t i = start; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(form.text[i]);
        if (byte == 0x1b) inEscape = true;
        if (inEscape) {
          // A sequence ends at a byte from 0x40 to 0x7E, except that the opening bracket, itself
          // in that range, must not end it. In ESC [ 0 m the ESC sets the flag, the bracket and
          // the 0 keep it, and the m clears it; none of the four takes a column.
          inEscape = !(byte >= 0x40 && byte <= 0x7E && byte != '[');
          continue;
        }
        // The line end is already cut off here, so a carriage return or line feed found inside a
        // line counts as a stray control byte too.
        EXPECT_GE(byte, 32u) << "a control byte at column " << columns;
        EXPECT_NE(byte, 127u);
        // In UTF-8 the bytes of the form 10xxxxxx continue a character, so é, which is C3 A9,
        // counts as one column. In the other two forms each byte is a column.
        if (std::string_view(form.name) != "utf8" || (byte & 0xC0) != 0x80) ++columns;
      }
      EXPECT_LE(columns, kMostColumns) << form.text.substr(start, end - start);
      if (end == form.text.size()) break;
      ++rows;
      start = end + form.lineEnd.size();
    }
    EXPECT_LE(rows, kMostRows);
  }
  // The board's next screen starts in normal colours, and the file ends with a line end
  // after the reset: a board that repeats a file's last byte repeats that.
  EXPECT_TRUE(ansi.ends_with("\x1b[0m\r\n")) << "the reset is not followed by the last line end";
  EXPECT_TRUE(ascii.ends_with("\r\n"));
}

// A letter loses its accent, a line-drawing byte becomes the nearest plain stroke, a byte with no
// near match becomes a question mark, and plain ASCII stays as it is.
TEST(BulletinForms, AsciiFallbacksOfCodePage437) {
  struct Case {
    std::uint8_t byte;
    char shown;
  } cases[] = {
      {0x82, 'e'}, {0x8E, 'A'}, {0xA5, 'N'}, {0x87, 'c'}, {0xC4, '-'},
      {0xCD, '='}, {0xB3, '|'}, {0xC9, '+'}, {0xDB, '#'}, {0xAE, '<'},
      {0xFD, '2'}, {0xE3, '?'}, {0x91, '?'}, {0xFF, ' '}, {'A', 'A'},
  };
  for (const Case& c : cases) EXPECT_EQ(frontend::asciiFallback(c.byte), c.shown) << int(c.byte);
}

TEST(BulletinTitle, SysopsTitleBecomesCodePage437Text) {
  // An argument that is valid UTF-8 is converted, one question mark for a whole character without
  // a code page 437 form: the three bytes E2 82 AC become one. A lone 0x82 or 0x9b is not valid
  // UTF-8, so that text is kept as code page 437. Control bytes become question marks either way.
  struct Case {
    const char* what;
    std::string argument;
    std::string title;
  } cases[] = {
      {"plain", "Top Players", "Top Players"},
      {"UTF-8 with code page 437 letters", "Caf\xC3\xA9 \xC2\xBD", "Caf\x82 \xAB"},
      {"UTF-8 without a code page 437 form", "\xE2\x82\xAC 5", "? 5"},
      {"code page 437 already", "Caf\x82", "Caf\x82"},
      {"control bytes", "\x1b[31mRed\x07\x9b", "?[31mRed?\x9b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frontend::bulletinTitleFromArgument(c.argument), c.title);
  }
}

TEST_F(BulletinTest, BadInputIsNamedAndFailsOnlyWhereNothingCanBeWritten) {
  struct Case {
    const char* what;
    // The word "fixture" stands for the fixture's score file. An empty string means no file,
    // except in the case named "empty score file", which the loop knows by that name.
    std::string scoreFile;  // "" none, "dir" a directory, else its bytes
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;  // part of the first message; "" for none
    std::size_t callers;  // in the JSON table, when it succeeded
  } cases[] = {
      {"unknown format",
       "fixture",
       {"--bulletin=xml"},
       1,
       "unknown bulletin format \"xml\" (ansi, ascii, utf8, json or html)",
       0},
      {"no format", "fixture", {"--bulletin"}, 1, "--bulletin needs a format", 0},
      {"format with control bytes", "fixture", {"--bulletin=\x1b[2J"}, 1, "\"?[2J\"", 0},
      {"no output name",
       "fixture",
       {"--bulletin=json", "--output="},
       1,
       "--output needs a file name",
       0},
      {"output into a missing directory",
       "fixture",
       {"--bulletin=json", "--output=missing/top.json"},
       1,
       "No such file or directory",
       0},
      {"no score file", "", {"--bulletin=json"}, 0, "the table is empty", 0},
      {"empty score file", std::string(), {"--bulletin=json"}, 0, "the table is empty", 0},
      {"score file of 61 bytes",
       std::string(61, '\x01'),
       {"--bulletin=json"},
       0,
       "is 61 bytes long, not a whole number of 28-byte records: read as 2 records",
       2},
      {"score file that is a directory", "dir", {"--bulletin=json"}, 1, "Is a directory", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a file or a directory here. Either must go, or the fixture's
    // copy throws and the cases without a score file would find one.
    fs::remove_all(door() / "gaxscore.dat");
    if (c.scoreFile == "fixture") {
      useFixture();
    } else if (c.scoreFile == "dir") {
      fs::create_directory(door() / "gaxscore.dat");
    } else if (!c.scoreFile.empty() || std::string_view(c.what) == "empty score file") {
      writeFile(door() / "gaxscore.dat", c.scoreFile);
    }
    std::vector<std::string> arguments = c.arguments;
    for (std::string& a : arguments) {
      // The prefix --output= is 9 characters long. A relative name is moved into the test's own
      // directory, so missing/top.json fails there and not in the working directory. An argument
      // of exactly 9 characters has no name, and stays so for the case that tests it.
      if (a.starts_with("--output=") && a.size() > 9)
        a = "--output=" + (door() / a.substr(9)).string();
    }
    // Taken after the score file is set up and before the run, so the comparison shows a score
    // file created by reading, an output made in spite of an error, or a temporary file left over.
    const std::set<std::string> before = testing::fileNamesIn(door());
    const frontend::BulletinRun result = run(arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // An assertion that stops the test, since front() on an empty vector is undefined. Every case
    // expects a message, even those that succeed.
    ASSERT_FALSE(result.messages.empty());
    EXPECT_NE(result.messages.front().find(c.message), std::string::npos)
        << result.messages.front();
    EXPECT_EQ(testing::fileNamesIn(door()), before) << "a file was made or left behind";
    if (c.exitStatus != 0) {
      EXPECT_TRUE(result.standardOutput.empty());
      continue;
    }
    // Reached only by the cases that succeed. For 61 bytes, two records take 56 and the 5 bytes
    // left over are dropped, so 2 callers are shown.
    EXPECT_EQ(nlohmann::json::parse(result.standardOutput)["records"].size(), c.callers);
  }
}

TEST_F(BulletinTest, EmptyTableInTheTextForms) {
  const frontend::BulletinRun result = run({"--bulletin=ascii", "--title=Nobody yet"});
  EXPECT_EQ(result.exitStatus, 0);
  // The parts are centred in 79 columns, with an odd space going to the right: the 10 letters of
  // the title get 69 / 2 = 34 spaces before them, the rules of 61 get 9, and the closing sentence
  // of 22 gets 28.
  EXPECT_EQ(result.standardOutput,
            std::string(34, ' ') + "Nobody yet\r\n" + std::string(9, ' ') + std::string(61, '=') +
                "\r\n" + std::string(9, ' ') +
                "Rank  Handle                   User   High Score        Games\r\n" +
                std::string(9, ' ') + std::string(61, '-') + "\r\n" + std::string(9, ' ') +
                std::string(61, '-') + "\r\n" + std::string(28, ' ') +
                "No games recorded yet.\r\n");
  EXPECT_FALSE(fs::exists(door() / "gaxscore.dat")) << "a bulletin made a score file";
}

TEST_F(BulletinTest, OutputThatCannotBeReplacedLeavesTheOldBulletin) {
  useFixture();
  const fs::path output = door() / "gaxtop.asc";
  writeFile(output, "yesterday's bulletin");
  // In a child, so that the limit on file sizes, as a full disk would, stays there.
  const int status = testing::exitStatusInChild([&] {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and the command has to deal with it.
    std::signal(SIGXFSZ, SIG_IGN);
    // Sets the soft and the hard limit to 100 bytes. The title line and the first rule together
    // are longer than that, so the bulletin cannot be written whole.
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    const frontend::BulletinRun result = run({"--bulletin=ascii", "--output=" + output.string()});
    // Checked in the child and passed on as its exit status, because a failed expectation there
    // would not reach the parent's test result.
    const bool named = !result.messages.empty() &&
                       result.messages.back().find("File too large") != std::string::npos;
    return result.exitStatus == 1 && named ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  // The old text is whole and no partial file lies beside it: the new bulletin may take the old
  // one's name only once it is completely written.
  EXPECT_EQ(testing::fileContents(output), "yesterday's bulletin");
  EXPECT_EQ(testing::fileNamesIn(door()), (std::set<std::string>{"gaxscore.dat", "gaxtop.asc"}));
}

TEST_F(BulletinTest, ScoreFileLockedByAStoppedNodeIsAReasonNotAWait) {
  useFixture();
  // The holder is a stopped process, so it will not let go of the lock while the snapshot tries
  // for it. Were the lock not held, the snapshot would succeed and the test would show nothing,
  // hence the assertion.
  testing::StoppedLockHolder otherNode(door() / "gaxscore.dat");
  ASSERT_TRUE(otherNode.holding());
  std::string whyNot;
  // The short limit keeps the test quick, and the reason must name the same 100 ms.
  EXPECT_FALSE(scores::ScoreSnapshot::take(door() / "gaxscore.dat", &whyNot,
                                           std::chrono::milliseconds(100)));
  EXPECT_EQ(whyNot, "still locked by another node after 100 ms");
}

TEST(BulletinOptions, ValuesAreKeptAsGivenAndStrayOnesWarnedOf) {
  // Option names match in any case, while values keep theirs. Only the first equals sign divides
  // name from value, so the title is "A = B". A longer name that merely starts with a known one is
  // unknown.
  const frontend::CommandLine line = frontend::parseCommandLine(
      {"--Bulletin=ANSI", "--OUTPUT=/srv/Web/Top.ans", "--title=A = B", "--bulletinx=1"});
  EXPECT_EQ(line.bulletinFormat, "ANSI");
  EXPECT_EQ(line.outputFile, "/srv/Web/Top.ans");
  EXPECT_EQ(line.title, "A = B");
  EXPECT_EQ(line.unknownOptions, std::vector<std::string>{"--bulletinx=1"});

  // Both options parse without --bulletin, so it is the warnings, one for each and in this order,
  // that tell the sysop they do nothing.
  const frontend::CommandLine stray = frontend::parseCommandLine({"--output=x", "--title=y"});
  EXPECT_FALSE(stray.bulletinFormat);
  EXPECT_EQ(frontend::unknownOptionWarnings(stray),
            (std::vector<std::string>{"gax: --output goes with --bulletin; ignored",
                                      "gax: --title goes with --bulletin; ignored"}));
  for (const char* part : {"--bulletin=FORMAT", "--output=FILE", "--title=TEXT", "GAX_BULLETINS"}) {
    EXPECT_NE(frontend::usageText().find(part), std::string::npos) << part;
  }
}

// After a recorded game the door rewrites its four bulletins; a failure there is one
// line in bbs.log and the caller's line carries exactly what it does without bulletins.
class KeptBulletins : public ::testing::Test {
 protected:
  // The home directory is temporary, so the score file and bbs.log land there. No bulletin
  // directory is set here; a test sets one when it wants bulletins.
  KeptBulletins() {
    t.remote();
    t.door.homeDirectory = home.path();
  }
  // Plays out the end of one game for the given caller. The key press is queued first because
  // recordResult runs to its end within this call, and nothing could type it meanwhile.
  void record(std::int16_t userNumber, const std::string& name, std::int16_t finalCount) {
    t.door.session.userNumber = userNumber;
    t.door.session.userName = name;
    t.uart.pushInput(" ");
    frontend::recordResult(t.door, {finalCount, 0, game::OpponentKind::Computer});
  }
  testing::TempDirectory home;
  // Kept apart from the home directory, so a listing of the bulletins does not include the score
  // file.
  testing::TempDirectory elsewhere;
  testing::TestDoor t;
};

TEST_F(KeptBulletins, EveryRecordedGameRewritesEveryFormsFile) {
  const fs::path bulletins = elsewhere.path();
  t.door.bulletinDirectory = bulletins;
  record(5, "Ada", 12);
  EXPECT_EQ(testing::fileNamesIn(bulletins),
            (std::set<std::string>{"gaxtop.ans", "gaxtop.asc", "gaxtop.html", "gaxtop.json",
                                   "gaxtop.txt"}));
  // A second caller makes the right contents differ from those after the first game, so a file
  // that was written once and not again fails the comparison below.
  record(6, "Grace", 30);
  // The expected text is rendered from the score file as it now stands, so the bulletins must have
  // been written after the game was stored.
  const std::vector<ScoreRecord> stored = scores::readScoreRecords(home.path() / "gaxscore.dat");
  ASSERT_EQ(stored.size(), 2u);
  for (const frontend::BulletinFormatName& file : frontend::kBulletinFormats) {
    SCOPED_TRACE(file.fileName);
    EXPECT_EQ(testing::fileContents(bulletins / file.fileName),
              renderBulletin(BulletinData{"GAX High Scores", stored}, file.format));
  }
  EXPECT_FALSE(fs::exists(home.path() / "bbs.log"));
}

TEST_F(KeptBulletins, FailureIsOneLogLineAndNothingOnTheCallersLine) {
  // A game without bulletins gives the output to compare with. It is then cleared, so that the
  // second game, by the same caller, is compared on its own.
  record(5, "Ada", 12);
  const std::string callerSees = t.uart.sent();
  const std::string sysopSees = t.console.output();
  t.uart.clearSent();
  t.console.clear();

  t.door.bulletinDirectory = elsewhere.path() / "missing";
  record(5, "Ada", 14);
  EXPECT_EQ(t.uart.sent(), callerSees);
  EXPECT_EQ(t.console.output(), sysopSees);
  // The caller still has the one record, now raised from 12 to 14: the failure to write bulletins
  // comes at no cost to the score.
  EXPECT_EQ(scores::readScoreRecords(home.path() / "gaxscore.dat").front().highScore, 14)
      << "the game is recorded all the same";
  const std::vector<std::string> lines = logLines(home.path() / "bbs.log");
  ASSERT_EQ(lines.size(), 1u);
  // A failed file does not stop the others from being tried: the single line names all five with
  // their reasons, joined by semicolons. The carriage return is the log's own line end, which
  // logLines leaves in place.
  EXPECT_EQ(lines[0], "Bulletins in " + (elsewhere.path() / "missing").string() +
                          " not updated: gaxtop.ans: cannot create a file in " +
                          (elsewhere.path() / "missing").string() +
                          ": No such file or directory; gaxtop.asc: cannot create a file in " +
                          (elsewhere.path() / "missing").string() +
                          ": No such file or directory; gaxtop.txt: cannot create a file in " +
                          (elsewhere.path() / "missing").string() +
                          ": No such file or directory; gaxtop.json: cannot create a file in " +
                          (elsewhere.path() / "missing").string() +
                          ": No such file or directory; gaxtop.html: cannot create a file in " +
                          (elsewhere.path() / "missing").string() +
                          ": No such file or directory\r");
  // A missing bulletin directory is reported and not created.
  EXPECT_FALSE(fs::exists(elsewhere.path() / "missing"));
}

}  // namespace
}  // namespace gax
