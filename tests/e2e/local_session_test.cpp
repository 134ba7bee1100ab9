// The real gax on a pty as the sysop's terminal, with nobody on the line: the sysop
// plays a whole game against the computer, looks at the scoreboard and leaves.

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

// More moves than any game can last: each copy adds a piece and the board holds 49.
constexpr int kMoveLimit = 200;

// In screen order: the entry at index i is expected i rows below the first one.
constexpr std::array<std::string_view, 6> kMenuEntries{
    "I. Instructions for GAX",       "V. Visit Scoreboard",   "C. Play GAX Against The Computer",
    "H. Play GAX Against the SysOp", "S. Sound On/Off [Off]", "Q. Exit"};

// Reads the number that ends a score row: "Score  Local User       (O): 2" with glyph 'O' gives 2.
// A row with another glyph, or without a number at its end, gives nullopt.
std::optional<int> scoreOnRow(const VtScreen& screen, int row, char glyph) {
  // The glyph enters the pattern unescaped, so it must be a character without a meaning in regular
  // expressions, as 'O' and 'X' are.
  std::regex count(std::string(R"(\()") + glyph + R"(\): *(\d+)$)");
  std::smatch match;
  // The match keeps iterators into this string, so it needs a name and must outlive the use of
  // match.
  std::string text = screen.readRow(row);
  if (!std::regex_search(text, match, count)) return std::nullopt;
  return std::stoi(match[1].str());
}

std::string padLeft(const std::string& text, std::size_t width) {
  // The sizes are compared before subtracting because the unsigned difference would wrap; text
  // wider than the column comes back uncut.
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The minutes of a local session are 60; the clock may pass a minute boundary
// between the start and the prompt.
void expectMinutesLeft(const VtScreen& screen, int allowed) {
  std::optional<int> minutes = menuPromptMinutes(screen);
  // A failed ASSERT here leaves only this helper, and the calling test goes on. It also guards the
  // dereference below.
  ASSERT_TRUE(minutes.has_value()) << screen.dump();
  EXPECT_TRUE(*minutes == allowed || *minutes == allowed - 1) << screen.dump();
}

TEST(LocalSession, StartsInLocalModeAndShowsTheMenu) {
  GaxRun run;
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitForOutput(screen, "Running in LOCAL Mode."));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));

  // The clear homes the cursor, so the title stands on row 2 and the entries below it.
  EXPECT_EQ(screen.readRow(kMenuTitleRow), "GAX! ver 1.31");
  for (std::size_t i = 0; i < kMenuEntries.size(); ++i) {
    EXPECT_EQ(screen.readRow(kMenuFirstEntryRow + static_cast<int>(i)), kMenuEntries[i]);
  }
  expectMinutesLeft(screen, 60);
  EXPECT_EQ(run.localBytes().find('\x0c'), std::string::npos) << "a form feed on the console";

  // Sampled while the menu waits for a key: without canonical mode a single key arrives without
  // Enter, which is why "q" alone is enough below.
  TerminalMode during = run.localModeNow();
  EXPECT_FALSE(during.echoes());
  EXPECT_FALSE(during.canonical());

  run.typeKeys(screen, "q");
  ASSERT_TRUE(run.waitForText(screen, "Returning to DOS..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
  // Compared after the exit, since the program may restore the terminal as late as its last
  // moments.
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

// Follows one number through the program: the caller's pieces counted on the final board must
// equal the score row, and then the high score on the scoreboard.
TEST(LocalSession, WholeGameAgainstTheComputerIsRecordedOnTheScoreboard) {
  GaxRun run;
  ASSERT_TRUE(run.start({}, CallerLine::None));
  VtScreen& screen = run.local();
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu prompt"));

  run.typeKeys(screen, "c");
  ASSERT_TRUE(run.waitUntil([&] { return movePromptShown(screen, kFromPromptRow); },
                            "the first move prompt"));
  // The opening position has two pieces a side in opposite corners, which agrees with the two
  // scores of 2 checked below.
  EXPECT_EQ(screen.readRow(3), "  -----------------------------");
  EXPECT_EQ(screen.readRow(4), "A : O :   :   :   :   :   : X :");
  EXPECT_EQ(screen.readRow(10), "G : X :   :   :   :   :   : O :");
  EXPECT_EQ(screen.readRow(11), "  -----------------------------");
  EXPECT_EQ(screen.readRow(12), "    1   2   3   4   5   6   7");
  EXPECT_EQ(screen.readRow(kCallerScoreRow), "Score  Local User       (O): 2");
  EXPECT_EQ(screen.readRow(kOpponentScoreRow), "       Computer         (X): 2");

  int moves = 0;
  for (;;) {
    // Either outcome must end the wait: after the last move no further prompt comes, and waiting
    // for the prompt alone would time out.
    ASSERT_TRUE(run.waitUntil(
        [&] { return movePromptShown(screen, kFromPromptRow) || gameResultShown(screen); },
        "the next move prompt or the result"));
    if (gameResultShown(screen)) break;
    ASSERT_TRUE(playGreedyMove(run, screen, screen));
    // A game that never ends fails here with a report when the count reaches 200, instead of
    // looping on.
    ASSERT_LT(++moves, kMoveLimit) << run.report();
  }

  // From its third move on the computer thinks first.
  EXPECT_GE(occurrences(run.localBytes(), "Computer Moves "), 2);
  EXPECT_GE(occurrences(run.localBytes(), "Thinking..."), 1);

  // The board and scores are read before the next key, which leaves the result screen for the
  // menu.
  std::optional<BoardView> board = BoardView::read(screen);
  ASSERT_TRUE(board.has_value()) << screen.dump();
  std::optional<int> callerCount = scoreOnRow(screen, kCallerScoreRow, 'O');
  std::optional<int> computerCount = scoreOnRow(screen, kOpponentScoreRow, 'X');
  ASSERT_TRUE(callerCount && computerCount) << screen.dump();
  EXPECT_EQ(*callerCount, board->count(Piece::Caller)) << screen.dump();
  EXPECT_EQ(*computerCount, board->count(Piece::Opponent)) << screen.dump();
  // Equal counts fall to the computer: 25 to 24 expects the caller's win, 24 to 24 the computer's.
  const std::string result =
      *callerCount > *computerCount ? "Great Game! You Won! ..." : "The Computer WINS! ...";
  EXPECT_EQ(screen.readRow(kComputerRow), result + "<Press Any KEY>");

  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the game"));
  run.typeKeys(screen, "v");
  ASSERT_TRUE(run.waitForText(screen, "<Press Any KEY>"));
  EXPECT_EQ(screen.readRow(1), "GAX High Scores");
  EXPECT_EQ(screen.readRow(3), "Handle              User   High Score   Games");
  // The widths make the numbers end under their headings, in columns 24, 37 and 45. A count of 30
  // is padded with ten spaces. The user number and the games played are both 1, as this is the
  // first game recorded in this run.
  EXPECT_EQ(screen.readRow(4), padRight("Local User", 16) + " " + padLeft("1", 7) + " " +
                                   padLeft(std::to_string(*callerCount), 12) + " " +
                                   padLeft("1", 7));

  run.typeKeys(screen, " ");
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(screen); }, "the menu after the scores"));
  // Upper case here and lower case in the test above, so both forms of the key are covered.
  run.typeKeys(screen, "Q");
  ASSERT_TRUE(run.waitForText(screen, "Returning to DOS..."));
  EXPECT_TRUE(exitsWithStatusZero(run));
  EXPECT_TRUE(modeRestored(run.localModeBefore(), run.localModeNow()));
}

}  // namespace
}  // namespace gax::e2e
