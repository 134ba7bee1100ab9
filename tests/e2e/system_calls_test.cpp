// The real gax under strace: what a screen costs in system calls on each kind of line,
// with the sysop's console and without. A screen is the calls from the sleep that the
// caller's key ends to the next sleep that waits for a key.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

constexpr const char* kStracePath = "/usr/bin/strace";
// A whole screen: the sleep the key ends, the read of the key, a write of the screen
// to the line and to the console, and the same again around the screens' one-second
// pause.
constexpr int kMostCallsPerScreen = 8;
// A sleep of at least this long is a wait for the caller's key (the idle limit is
// minutes off); the screens' own pauses are a second at most.
constexpr int kKeyWaitSeconds = 10;

struct Call {
  std::string name;
  std::string text;
};
using Screen = std::vector<Call>;

// One line of strace's log: "PID name(arguments) = result".
std::optional<Call> parseCall(const std::string& line) {
  static const std::regex kCall(R"(^(?:\d+\s+)?([a-z_0-9]+)\()");
  std::smatch match;
  if (!std::regex_search(line, match, kCall)) return std::nullopt;
  return Call{match[1].str(), line};
}

// A sleep still in progress shows in the log as its name and arguments only.
bool isKeyWait(const Call& call) {
  static const std::regex kTimeout(R"(tv_sec=(\d+).*\) += )");
  std::smatch match;
  return call.name == "ppoll" && std::regex_search(call.text, match, kTimeout) &&
         std::stoi(match[1].str()) >= kKeyWaitSeconds;
}

std::vector<Call> callsIn(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<Call> calls;
  for (std::string line; std::getline(in, line);) {
    if (std::optional<Call> call = parseCall(line)) calls.push_back(*call);
  }
  return calls;
}

int keyWaitsIn(const std::filesystem::path& log) {
  int waits = 0;
  for (const Call& call : callsIn(log)) waits += isKeyWait(call) ? 1 : 0;
  return waits;
}

// The first `count` screens: each one from a key wait (the sleep that the key ended) up
// to the next key wait, which must be in the log.
std::vector<Screen> screensIn(const std::filesystem::path& log, int count) {
  std::vector<Screen> screens;
  for (const Call& call : callsIn(log)) {
    if (isKeyWait(call)) {
      if (static_cast<int>(screens.size()) == count) break;
      screens.emplace_back();
    }
    if (!screens.empty()) screens.back().push_back(call);
  }
  return screens;
}

std::string listed(const Screen& screen) {
  std::ostringstream out;
  for (const Call& call : screen) out << "  " << call.text.substr(0, 120) << "\n";
  return out.str();
}

int countOf(const Screen& screen, const std::string& name) {
  int count = 0;
  for (const Call& call : screen) count += call.name == name ? 1 : 0;
  return count;
}

class SystemCallsPerScreen : public ::testing::TestWithParam<CallerLine> {};

TEST_P(SystemCallsPerScreen, ScreensCostAFewCallsAndNoneAfterEachLine) {
  if (access(kStracePath, X_OK) != 0) GTEST_SKIP() << "no strace here";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime makes system calls of its own (pipe2, mmap)";
#endif
  const CallerLine line = GetParam();
  GaxRun run;
  const std::filesystem::path log = run.directory() / "calls.log";
  run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  run.traceSystemCallsTo(log);
  std::vector<std::string> arguments{"-QBBS", (run.directory() / "node1").string()};
  if (line == CallerLine::Stdio) arguments.insert(arguments.begin(), "-STDIO");
  ASSERT_TRUE(run.start(arguments, line));
  VtScreen& caller = run.caller();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu"));

  // The menu drawn again, the game screen, a move and the computer's reply.
  const int menus = occurrences(run.callerBytes(), "Select [");
  run.typeKeys(caller, "x");
  ASSERT_TRUE(run.waitUntil(
      [&] { return occurrences(run.callerBytes(), "Select [") > menus && menuPromptShown(caller); },
      "the menu again"));
  run.typeKeys(caller, "c");
  ASSERT_TRUE(
      run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); }, "the move prompt"));
  ASSERT_TRUE(playGreedyMove(run, caller, caller));
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(caller, kFromPromptRow); },
                            "the prompt after the reply"));
  // The key that ends the last screen's sleep, so that strace has logged it.
  const int waitsBefore = keyWaitsIn(log);
  run.typeKeys(caller, "q");
  ASSERT_TRUE(run.waitUntil([&] { return keyWaitsIn(log) > waitsBefore; }, "the last sleep"));
  // From the menu's key wait on: the redraw, the game screen, each square of the move
  // (the last one with the reply). The end of the game, which records the score, is
  // not among them.
  const std::vector<Screen> screens = screensIn(log, waitsBefore);
  ASSERT_TRUE(run.waitUntil([&] { return gameResultShown(caller); }, "the result"));
  run.typeKeys(caller, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(caller); }, "the menu at the end"));
  run.typeKeys(caller, "q");
  ASSERT_TRUE(exitsWithStatusZero(run));

  ASSERT_GE(screens.size(), 4u) << "too few screens in the log";
  for (std::size_t index = 0; index < screens.size(); ++index) {
    const Screen& screen = screens[index];
    SCOPED_TRACE("screen " + std::to_string(index) + ":\n" + listed(screen));
    EXPECT_LE(static_cast<int>(screen.size()), kMostCallsPerScreen);
    // Looks at the keyboard or the line that no wait asked for, and the flags of a
    // shared description switched around each write of the console.
    EXPECT_EQ(countOf(screen, "poll"), 0);
    EXPECT_EQ(countOf(screen, "fcntl"), 0);
  }
}

std::string lineName(const ::testing::TestParamInfo<CallerLine>& info) {
  switch (info.param) {
    case CallerLine::Stdio:
      return "StdioWithoutConsole";
    case CallerLine::SecondPty:
      return "PtyWithConsole";
    case CallerLine::TcpSocket:
      return "TcpSocketWithConsole";
    default:
      return "Other";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLine, SystemCallsPerScreen,
                         ::testing::Values(CallerLine::Stdio, CallerLine::SecondPty,
                                           CallerLine::TcpSocket),
                         lineName);

}  // namespace
}  // namespace gax::e2e
