// The real gax writing score bulletins: on its own with --bulletin (no terminal touched,
// no drop file read), and after a recorded game into GAX_BULLETINS.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "e2e/command_support.h"
#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";

// Each format runs twice in one directory. Without web/ the program must fail with status 1 and
// name the path; with web/ it must reproduce the golden file byte for byte.
TEST(Bulletin, WrittenByTheProgramAloneAsTheGoldenFilesHoldIt) {
  for (const char* golden : {"gaxtop.ans", "gaxtop.json"}) {
    SCOPED_TRACE(golden);
    GaxRun run;
    run.addFile("gaxscore.dat", testing::fileContents(kFixtures / "gaxscore.dat"));
    run.addFile("DORINFO1.DEF", "");  // a run that reads it removes an empty drop file
    const std::string format = std::string(golden) == "gaxtop.ans" ? "ANSI" : "json";
    ASSERT_TRUE(run.start({"-QBBS", "--bulletin=" + format, "--output=web/" + std::string(golden)},
                          CallerLine::None));
    std::optional<ChildStatus> status = run.waitForExit();
    ASSERT_TRUE(status && status->exited) << run.report();
    // The directory is not there yet.
    EXPECT_EQ(status->exitCode, 1);
    EXPECT_NE(run.localBytes().find("cannot write the bulletin to web/"), std::string::npos)
        << run.localBytes();

    // Joins the first run's directory, so the score file and the empty drop file are already in
    // place.
    GaxRun again(run.directory());
    fs::create_directory(run.directory() / "web");
    ASSERT_TRUE(again.start({"-QBBS", "--bulletin=" + format, "--output=web/" + std::string(golden),
                             "--title=GAX High Scores"},
                            CallerLine::None));
    ASSERT_TRUE(exitsWithStatusZero(again));
    EXPECT_EQ(testing::fileContents(run.directory() / "web" / golden),
              testing::fileContents(kFixtures / golden));
    // The bulletin must be the only file there; a temporary file left behind would show up here.
    EXPECT_EQ(testing::fileNamesIn(run.directory() / "web"), std::set<std::string>{golden});
    EXPECT_EQ(again.localBytes().find('\x1b'), std::string::npos) << "the screen was written to";
    EXPECT_TRUE(fs::exists(run.directory() / "DORINFO1.DEF")) << "the drop file was read";
    // Equal terminal modes show that the program left the terminal's settings as it found them.
    EXPECT_EQ(again.localModeNow(), again.localModeBefore());
  }
}

// The JSON form is what web pages read, byte for byte: quotes and backslashes escaped,
// code page 437 in UTF-8, control bytes as '?', the padding blanks gone, an empty name,
// a vacant place left out, the widest numbers; the same on standard output and in a file.
TEST(Bulletin, JsonOfAwkwardNamesByteForByteOnStandardOutputAndInAFile) {
  const fs::path awkward = kFixtures / "awkward";
  testing::TempDirectory door;
  fs::copy_file(awkward / "gaxscore.dat", door.path() / "gaxscore.dat");
  const std::string title = "--title=Top \"10\" \\ caf\xc3\xa9 \xe2\x96\x91 \x01 end";
  const std::string expected = testing::fileContents(awkward / "gaxtop.json");

  const CommandResult shown = runCommand({GAX_BINARY, "--bulletin=json", title}, door.path());
  EXPECT_EQ(shown.status, 0) << shown.error;
  EXPECT_EQ(shown.out, expected);
  EXPECT_EQ(shown.error, "");

  const CommandResult toFile =
      runCommand({GAX_BINARY, "--bulletin=json", title, "--output=top.json"}, door.path());
  EXPECT_EQ(toFile.status, 0) << toFile.error;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(testing::fileContents(door.path() / "top.json"), expected);
}

// A score record as the file holds it: three 32-bit little-endian numbers, then the
// name padded with blanks to 16 bytes.
std::string recordBytes(std::int32_t highScore, std::int32_t userNumber, std::int32_t games,
                        std::string name) {
  std::string bytes;
  for (const std::int32_t number : {highScore, userNumber, games}) {
    const auto bits = static_cast<std::uint32_t>(number);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  name.resize(16, ' ');
  return bytes + name;
}

constexpr int kFullFile = 32767;

// A full score file in `door` (or one of `records`), the names escaped by both JSON and
// HTML.
void writeFullScoreFile(const fs::path& door, int records = kFullFile) {
  std::string scores;
  for (int i = 0; i < records; ++i) {
    scores += recordBytes(i % 50, i + 1, 1 + i % 97, "Caller \x82\"" + std::to_string(i) + "\\");
  }
  std::ofstream(door / "gaxscore.dat", std::ios::binary) << scores;
}

// The peak resident memory of a process, in kilobytes (VmHWM); -1 when it is not there.
long highWaterKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(line.find_first_of("0123456789")));
  }
  return -1;
}

// The peak resident memory, in kilobytes, of gax run with `arguments` in `door`, its
// standard output thrown away; -1 when it did not run to a clean end. It is read as the
// process ends (stopped there by ptrace), from its own count: the ru_maxrss that wait4
// gives counts the pages the fork copied from this test as well, more than gax takes.
long peakKilobytes(const std::vector<std::string>& arguments, const fs::path& door) {
  std::vector<std::string> words{GAX_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int nowhere = open("/dev/null", O_WRONLY);
    if (chdir(door.c_str()) != 0 || nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    execv(argv[0], argv.data());  // stops at once, for the options below
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  long peak = -1;
  int signal = 0;
  while (ptrace(PTRACE_CONT, child, nullptr, signal) == 0 && waitpid(child, &status, 0) == child &&
         WIFSTOPPED(status)) {
    const bool ending = status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8));
    if (ending) peak = highWaterKilobytes(child);
    signal = ending ? 0 : WSTOPSIG(status);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return peak;
}

// A full score file's JSON and HTML bulletins (five megabytes each) go to standard
// output in blocks: none of them may cut or repeat a byte where one ends and the next
// begins.
TEST(Bulletin, FullScoreFileIsTheSameOnStandardOutputAsInAFile) {
  testing::TempDirectory door;
  writeFullScoreFile(door.path());
  for (const char* format : {"json", "html"}) {
    SCOPED_TRACE(format);
    const std::string option = std::string("--bulletin=") + format;
    const CommandResult shown = runCommand({GAX_BINARY, option}, door.path());
    const CommandResult toFile = runCommand({GAX_BINARY, option, "--output=top"}, door.path());
    ASSERT_EQ(shown.status, 0) << shown.error;
    ASSERT_EQ(toFile.status, 0) << toFile.error;
    const std::string written = testing::fileContents(door.path() / "top");
    EXPECT_EQ(shown.out.size(), written.size());
    EXPECT_TRUE(shown.out == written) << "standard output and the file differ";
    if (std::string(format) == "html") {
      EXPECT_NE(shown.out.find("<td class=\"name\">Caller \xc3\xa9&quot;32766\\</td>"),
                std::string::npos);
      continue;
    }
    const nlohmann::json json = nlohmann::json::parse(shown.out);
    ASSERT_EQ(json["records"].size(), static_cast<std::size_t>(kFullFile));
    EXPECT_EQ(json["records"][kFullFile - 1]["name"], "Caller \u00e9\"32766\\");
  }
  // Standard output that takes nothing (a full disk): the first block fails, no other is
  // tried, and the failure is said once.
  const CommandResult full = runCommand(
      {"/bin/sh", "-c", "exec \"$0\" --bulletin=json > /dev/full", GAX_BINARY}, door.path());
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.error,
            "gax: the bulletin could not be written to standard output: No space left on device\n");
}

// On its way to standard output or to a file the bulletin is never held whole: the
// forms that list every record (five megabytes) take no more memory at their peak than
// the text forms, which list 17, give or take a megabyte; made whole, they took five
// more (and ten more on their way to a file).
TEST(Bulletin, FullScoreFileIsNotHeldWholeOnStandardOutputOrInAFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine make the peaks another matter";
#endif
  testing::TempDirectory door;
  writeFullScoreFile(door.path());
  constexpr long kMostMoreKilobytes = 1024;
  const long screen = peakKilobytes({"--bulletin=ansi"}, door.path());
  ASSERT_GT(screen, 0);
  for (const char* format : {"json", "html"}) {
    SCOPED_TRACE(format);
    const std::string option = std::string("--bulletin=") + format;
    const long shown = peakKilobytes({option}, door.path());
    ASSERT_GT(shown, 0);
    EXPECT_LE(shown, screen + kMostMoreKilobytes) << "ansi took " << screen << " kB";
    const long toFile = peakKilobytes({option, "--output=top"}, door.path());
    ASSERT_GT(toFile, 0);
    EXPECT_LE(toFile, screen + kMostMoreKilobytes) << "ansi took " << screen << " kB";
    EXPECT_GT(fs::file_size(door.path() / "top"), std::uintmax_t{4'000'000});
  }
}

TEST(Bulletin, UnknownFormatEndsWithStatusOne) {
  GaxRun run;
  ASSERT_TRUE(run.start({"--bulletin=pdf"}, CallerLine::None));
  std::optional<ChildStatus> status = run.waitForExit();
  ASSERT_TRUE(status && status->exited) << run.report();
  EXPECT_EQ(status->exitCode, 1);
  EXPECT_NE(
      run.localBytes().find("unknown bulletin format \"pdf\" (ansi, ascii, utf8, json or html)"),
      std::string::npos)
      << run.localBytes();
  EXPECT_FALSE(fs::exists(run.directory() / "gaxscore.dat"));
}

// A local game quit at its first move, which is recorded with the caller's count of 2;
// returns once the result and its prompt are shown.
::testing::AssertionResult playAQuitGame(GaxRun& run) {
  VtScreen& screen = run.local();
  // Each key is typed only after the prompt it answers is on the screen. The first wait that fails
  // is returned, so the test reports which step was missed.
  if (auto shown = run.waitUntil([&] { return menuPromptShown(screen); }, "the menu"); !shown) {
    return shown;
  }
  run.typeKeys(screen, "c");
  if (auto shown = run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                                 "the first move prompt");
      !shown) {
    return shown;
  }
  run.typeKeys(screen, "q");
  return run.waitUntil([&] { return gameResultShown(screen); }, "the result");
}

::testing::AssertionResult quitsFromTheMenu(GaxRun& run) {
  // Answers the prompt that playAQuitGame leaves waiting, so it has to be called after that.
  run.typeKeys(run.local(), " ");
  if (auto shown = run.waitUntil([&] { return menuPromptShown(run.local()); }, "the menu");
      !shown) {
    return shown;
  }
  run.typeKeys(run.local(), "q");
  return exitsWithStatusZero(run);
}

TEST(Bulletin, DoorRewritesTheBulletinsAfterARecordedGame) {
  GaxRun run;
  const fs::path web = run.directory() / "web";
  fs::create_directory(web);
  ASSERT_TRUE(run.start({}, CallerLine::None, {"GAX_BULLETINS=" + web.string()}));
  ASSERT_TRUE(playAQuitGame(run));

  EXPECT_EQ(testing::fileNamesIn(web),
            (std::set<std::string>{"gaxtop.ans", "gaxtop.asc", "gaxtop.html", "gaxtop.json",
                                   "gaxtop.txt"}));
  const std::string row = "  1.  Local User" + std::string(18, ' ') + "1" + std::string(12, ' ') +
                          "2" + std::string(12, ' ') + "1\r\n";
  EXPECT_NE(testing::fileContents(web / "gaxtop.asc").find(row), std::string::npos)
      << testing::fileContents(web / "gaxtop.asc");
  const nlohmann::json json = nlohmann::json::parse(testing::fileContents(web / "gaxtop.json"));
  ASSERT_EQ(json["records"].size(), 1u);
  EXPECT_EQ(json["records"][0]["name"], "Local User");
  EXPECT_EQ(json["records"][0]["highScore"], 2);
  EXPECT_FALSE(fs::exists(run.directory() / "bbs.log"));
  EXPECT_TRUE(quitsFromTheMenu(run));
}

// A node that ends a game on a full board rewrites the JSON and HTML bulletins (five
// megabytes each) without holding either whole: its peak grows by less than one of
// them. Made whole, with the records copied, they took sixteen megabytes more.
TEST(Bulletin, NodeRewritesAFullBoardsBulletinsWithoutHoldingThemWhole) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine make the peaks another matter";
#endif
  constexpr long kMostMoreKilobytes = 4 * 1024;
  GaxRun run;
  writeFullScoreFile(run.directory(), kFullFile - 1);  // room for the caller's record
  const fs::path web = run.directory() / "web";
  fs::create_directory(web);
  ASSERT_TRUE(run.start({}, CallerLine::None, {"GAX_BULLETINS=" + web.string()}));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.local()); }, "the menu"));
  const long before = highWaterKilobytes(run.pid());
  ASSERT_GT(before, 0);
  ASSERT_TRUE(playAQuitGame(run));
  ASSERT_TRUE(run.waitUntil([&] { return fs::exists(web / "gaxtop.html"); }, "the bulletins"));
  const long after = highWaterKilobytes(run.pid());
  EXPECT_LT(after - before, kMostMoreKilobytes)
      << "VmHWM kB before " << before << ", after " << after;
  EXPECT_GT(fs::file_size(web / "gaxtop.html"), std::uintmax_t{4'000'000});
  EXPECT_FALSE(fs::exists(run.directory() / "bbs.log"));
  EXPECT_TRUE(quitsFromTheMenu(run));
}

TEST(Bulletin, BulletinsThatCannotBeWrittenAreOneLogLine) {
  GaxRun run;
  // Never created, so no bulletin can be written there.
  const fs::path missing = run.directory() / "no-such-directory";
  ASSERT_TRUE(run.start({}, CallerLine::None, {"GAX_BULLETINS=" + missing.string()}));
  ASSERT_TRUE(playAQuitGame(run));
  const std::string log = testing::fileContents(run.directory() / "bbs.log");
  // One line end means one entry, although the door has four bulletins to write; the entry names
  // gaxtop.ans.
  EXPECT_EQ(occurrences(log, "\r\n"), 1) << log;
  EXPECT_NE(log.find(" Bulletins in " + missing.string() +
                     " not updated: gaxtop.ans: cannot create a file in "),
            std::string::npos)
      << log;
  // The trouble goes to the log only; whoever is playing must not see it.
  EXPECT_EQ(run.localBytes().find("Bulletins"), std::string::npos) << "shown on the screen";
  // 28 bytes are one score record, so the failed bulletins did not cost the game.
  EXPECT_EQ(testing::fileContents(run.directory() / "gaxscore.dat").size(), 28u)
      << "the game is recorded";
  // The door must still return to its menu and end with status 0.
  EXPECT_TRUE(quitsFromTheMenu(run));
}

}  // namespace
}  // namespace gax::e2e
