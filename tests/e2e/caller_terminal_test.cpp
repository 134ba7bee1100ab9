// The caller's screens as two kinds of terminal show them: a BBS terminal, where the
// clear homes the cursor and a form feed clears the screen, and an xterm-like one (xterm,
// PuTTY), where the clear leaves the cursor where it was and a form feed is a line feed.
// Both must show every screen in the same rows.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

// What the board showed before it started the door: the cursor is far down the screen.
std::string boardLogin() {
  std::string text;
  for (int line = 1; line <= kTerminalRows - 5; ++line) {
    text += "Board line " + std::to_string(line) + "\r\n";
  }
  return text;
}

std::string instructionsFile() {
  std::ifstream in(std::string(GAX_SOURCE_DIR) + "/play/GAX.INS", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CallerScreen {
  const char* name;
  // The menu key that brings the screen up; none for the menu itself.
  const char* menuKey;
  // The screen is complete and the program waits for the caller.
  std::function<bool(const VtScreen&)> shown;
  // A row that the screen must show, to know that it is the screen meant.
  int row;
  const char* rowText;
};

// For a failure message that names the screen, not its bytes.
void PrintTo(const CallerScreen& screen, std::ostream* out) {
  *out << screen.name;
}

std::vector<std::string> rowsOf(const VtScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kTerminalRows; ++row) rows.push_back(screen.readRow(row));
  return rows;
}

// The bytes as a BBS terminal needs them: the form feeds without the cursor position
// that the program sends after each one's CR LF.
std::string withoutPositionsAfterFormFeeds(const std::string& bytes) {
  static const std::regex kPositionAfterFormFeed("\f\r\n\x1b\\[[0-9;]*H");
  return std::regex_replace(bytes, kPositionAfterFormFeed, "\f\r\n");
}

bool pressAnyKeyShown(const VtScreen& screen) {
  return screen.contains("<Press Any KEY>");
}

class CallerTerminals : public ::testing::TestWithParam<CallerScreen> {};

TEST_P(CallerTerminals, ShowTheScreenInTheSameRows) {
  const CallerScreen& wanted = GetParam();
  GaxRun run;
  run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  run.addFile("GAX.INS", instructionsFile());
  ASSERT_TRUE(
      run.start({"-QBBS", "-STDIO", (run.directory() / "node1").string()}, CallerLine::Stdio));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the menu"));
  if (*wanted.menuKey != '\0') {
    run.typeKeys(run.caller(), wanted.menuKey);
    ASSERT_TRUE(run.waitUntil([&] { return wanted.shown(run.caller()); }, wanted.name));
  }

  VtScreen bbs(TerminalKind::BbsAnsi);
  VtScreen xterm(TerminalKind::LinuxUtf8);
  VtScreen bbsWithoutPositions(TerminalKind::BbsAnsi);
  for (VtScreen* screen : {&bbs, &xterm, &bbsWithoutPositions}) screen->feed(boardLogin());
  bbs.feed(run.callerBytes());
  xterm.feed(run.callerBytes());
  bbsWithoutPositions.feed(withoutPositionsAfterFormFeeds(run.callerBytes()));
  ASSERT_EQ(bbs.readRow(wanted.row), wanted.rowText) << bbs.dump();
  EXPECT_EQ(rowsOf(xterm), rowsOf(bbs)) << "BBS terminal:\n"
                                        << bbs.dump() << "xterm:\n"
                                        << xterm.dump();
  EXPECT_EQ(xterm.cursor(), bbs.cursor()) << xterm.dump();
  // The positions are there for the other terminals: a BBS terminal shows the same without.
  EXPECT_EQ(rowsOf(bbsWithoutPositions), rowsOf(bbs));
  EXPECT_EQ(bbsWithoutPositions.cursor(), bbs.cursor());
}

INSTANTIATE_TEST_SUITE_P(
    EveryScreen, CallerTerminals,
    ::testing::Values(CallerScreen{"Menu", "", menuPromptShown, kMenuTitleRow, "GAX! ver 1.31"},
                      CallerScreen{"Instructions", "i", pressAnyKeyShown, 3,
                                   "                         GAX  --  How To Play"},
                      CallerScreen{"Scoreboard", "v", pressAnyKeyShown, 2, "GAX High Scores"},
                      CallerScreen{"GameScreen", "c",
                                   [](const VtScreen& screen) {
                                     return movePromptShown(screen, kFromPromptRow);
                                   },
                                   kBoardFirstRow, "A : O :   :   :   :   :   : X :"}),
    [](const ::testing::TestParamInfo<CallerScreen>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace gax::e2e
