#include "game/move_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "doubles/test_door.h"
#include "game/rules.h"
#include "platform/keyboard.h"

namespace gax::game {
namespace {

using testing::ProgramExit;
using testing::TestDoor;

const std::string kNormal = "\x1b[0m\x1b[44m\x1b[37m";
const std::string kErases = "\b \b\b \b\b \b\b \b";

std::string callerPrompt(std::string_view row, std::string_view word, int minutes = 60) {
  return std::string(row) + kNormal + "\x1b[37m" + "\x1b[36mTest Caller\x1b[37m- Your Move? [" +
         std::to_string(minutes) + "] (" + std::string(word) + "):    \x1b[1m" + kErases;
}

std::string sysopPrompt(std::string_view row, std::string_view word) {
  return std::string(row) + kNormal + "\x1b[37m" + "SysOp Move? (" + std::string(word) +
         "):    " + kErases;
}

const std::string kCallerFrom = callerPrompt("\x1b[16;1H", "FROM");
const std::string kCallerTo = callerPrompt("\x1b[17;1H", " TO ");
const std::string kSysopFrom = sysopPrompt("\x1b[18;1H", "FROM");
const std::string kSysopTo = sysopPrompt("\x1b[19;1H", " TO ");

std::string hintLine(std::string_view shown) {
  return "\x1b[20;1HHint: " + std::string(shown) + " Hints Left) <Press Any KEY> " + "\x1b[20;1H" +
         std::string(44, ' ');
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The starting position; the hint of the turn is A1 to B2.
class MoveEntry : public ::testing::Test {
 protected:
  MoveEntry() {
    setUpBoard(state);
    state.board[2][2] = kCaller;  // B2
    state.hintMove = Move{1, 1, 2, 2};
  }

  PickResult callerPick(std::string_view keys, std::string_view word = kPickFrom,
                        Side required = kCaller) {
    t.keyboard.pushText(keys);
    return pickSquare(t.door, state, word, required);
  }
  PickResult sysopPick(std::string_view keys, std::string_view word = kPickFrom,
                       Side required = kOpponent) {
    t.keyboard.pushText(keys);
    return pickSysopSquare(t.door, state, word, required);
  }
  // Keys typed in turns: the first at once, each next one at the next wait, as a caller
  // who reads a hint's "Press Any KEY" before answering it (keys typed before the
  // prompt are dropped).
  void typeInTurns(const std::vector<std::string>& turns) {
    t.keyboard.pushText(turns.front());
    for (std::size_t turn = 1; turn < turns.size(); ++turn) {
      t.waiter.at(static_cast<long>(turn),
                  [this, keys = turns[turn]] { t.keyboard.pushText(keys); });
    }
  }
  // What followed the first prompt.
  std::string echoAfter(const std::string& prompt) const {
    const std::string& output = t.console.output();
    EXPECT_TRUE(output.starts_with(prompt)) << output;
    return output.substr(std::min(prompt.size(), output.size()));
  }

  TestDoor t;
  GameState state;
};

void expectSquare(const PickResult& result, int row, int column) {
  EXPECT_EQ(result.kind, PickResult::Kind::Square);
  EXPECT_EQ(result.row, row);
  EXPECT_EQ(result.column, column);
}

TEST_F(MoveEntry, CallerPicksOwnPieceWithLowerCaseLetter) {
  const PickResult result = callerPick("b2");
  expectSquare(result, 2, 2);
  EXPECT_EQ(echoAfter(kCallerFrom), "B2\r\n");
}

TEST_F(MoveEntry, CallerToPickUsesRowSeventeenAndWantsAnEmptySquare) {
  const PickResult result = callerPick("a1a2", kPickTo, kEmpty);
  expectSquare(result, 1, 2);
  EXPECT_EQ(echoAfter(kCallerTo), "A2\r\n");
}

TEST_F(MoveEntry, RemoteCallerSeesPromptAndEchoOnTheLine) {
  t.remote();
  t.uart.pushInput("G7");
  const PickResult result = pickSquare(t.door, state, kPickFrom, kCaller);
  expectSquare(result, 7, 7);
  EXPECT_EQ(t.uart.sent(), kCallerFrom + "G7\r\n");
  EXPECT_EQ(t.console.output(), t.uart.sent());
}

TEST_F(MoveEntry, SysopPromptsShowNoNameNoMinutesAndNoBold) {
  expectSquare(sysopPick("a7"), 1, 7);
  EXPECT_EQ(echoAfter(kSysopFrom), "A7\r\n");

  t.console.clear();
  expectSquare(sysopPick("c3", kPickTo, kEmpty), 3, 3);
  EXPECT_EQ(echoAfter(kSysopTo), "C3\r\n");
}

TEST_F(MoveEntry, RestartAndQuitInEitherCaseAtBothPicks) {
  struct Case {
    std::string_view keys;
    PickResult::Kind kind;
  };
  const Case cases[] = {{"r", PickResult::Kind::Restart},
                        {"R", PickResult::Kind::Restart},
                        {"q", PickResult::Kind::Quit},
                        {"Q", PickResult::Kind::Quit}};
  for (const Case& c : cases) {
    for (bool sysop : {false, true}) {
      t.console.clear();
      const PickResult result =
          sysop ? sysopPick(c.keys, kPickTo, kEmpty) : callerPick(c.keys, kPickTo, kEmpty);
      EXPECT_EQ(result.kind, c.kind) << c.keys << (sysop ? " sysop" : " caller");
      if (c.kind == PickResult::Kind::Restart) {
        EXPECT_EQ(result.row, -1);
        EXPECT_EQ(result.column, -1);
      }
      // Nothing is echoed for either key.
      EXPECT_EQ(echoAfter(sysop ? kSysopTo : kCallerTo), "");
    }
  }
}

TEST_F(MoveEntry, LetterStepIgnoresEverythingButItsKeysWithoutRedrawing) {
  const PickResult result = callerPick(
      "1z@\r\x1b"
      "b2");
  expectSquare(result, 2, 2);
  EXPECT_EQ(echoAfter(kCallerFrom), "B2\r\n");
}

TEST_F(MoveEntry, DigitStepIgnoresRestartQuitHintAndDigitsOffTheBoard) {
  const PickResult result = callerPick("bRQH089rqh2");
  expectSquare(result, 2, 2);
  EXPECT_EQ(echoAfter(kCallerFrom), "B2\r\n");
  EXPECT_EQ(state.hintsUsed, 0);
}

TEST_F(MoveEntry, BackspaceErasesTheLetterAndTheNextKeyIsALetterAgain) {
  // BS, and the DEL that most terminals send for Backspace. After the erase, "1" is no
  // letter and is ignored; "g7" then picks G7.
  for (const char* erase : {"\b", "\x7f"}) {
    SCOPED_TRACE(static_cast<int>(erase[0]));
    t.console.clear();
    const PickResult result = callerPick(std::string("c") + erase + "1g7");
    expectSquare(result, 7, 7);
    EXPECT_EQ(echoAfter(kCallerFrom), "C\b \bG7\r\n");
  }
}

TEST_F(MoveEntry, DigitOfASquareWithTheWrongContentsIsNotEchoed) {
  // A7 holds side 2 and A3 nothing: only A1 is the caller's.
  const PickResult from = callerPick("a731");
  expectSquare(from, 1, 1);
  EXPECT_EQ(echoAfter(kCallerFrom), "A1\r\n");

  // The second pick wants an empty square: A1 and A7 are taken.
  t.console.clear();
  const PickResult to = callerPick("a174", kPickTo, kEmpty);
  expectSquare(to, 1, 4);
  EXPECT_EQ(echoAfter(kCallerTo), "A4\r\n");
}

TEST_F(MoveEntry, HintShowsTheMoveAndCountThenClearsItsRowAndRedrawsThePrompt) {
  typeInTurns({"h", " b2"});
  const PickResult result = callerPick("");
  expectSquare(result, 2, 2);
  EXPECT_EQ(t.console.output(), kCallerFrom + hintLine("A1 B2 ( 9") + kCallerFrom + "B2\r\n");
  EXPECT_EQ(state.hintsUsed, 1);
  // Hint and press-any-key prompt fill exactly the 44 blanks that clear them.
  EXPECT_EQ(std::string_view("Hint: A1 B2 ( 9 Hints Left) <Press Any KEY> ").size(), 44U);
}

TEST_F(MoveEntry, LowerAndUpperCaseHintAlike) {
  for (std::string_view keys : {"h", "H"}) {
    state.hintsUsed = 0;
    t.console.clear();
    t.waiter.at(t.waiter.waits() + 1, [this] { t.keyboard.pushText(" b2"); });
    callerPick(keys);
    EXPECT_EQ(occurrences(t.console.output(), "Hint: A1 B2"), 1) << keys;
    EXPECT_EQ(occurrences(t.console.output(), "Hint: A1 B2"), 1) << keys;
    EXPECT_EQ(state.hintsUsed, 1) << keys;
  }
}

TEST_F(MoveEntry, TenthHintShowsZeroAndAnEleventhDoesNothing) {
  state.hintsUsed = 9;
  typeInTurns({"h", " hhb2"});
  const PickResult result = callerPick("");
  expectSquare(result, 2, 2);
  // Two prompts only: the first, and the one after the tenth hint.
  EXPECT_EQ(t.console.output(), kCallerFrom + hintLine("A1 B2 ( 0") + kCallerFrom + "B2\r\n");
  EXPECT_EQ(state.hintsUsed, 10);
}

TEST_F(MoveEntry, SysopHintRedrawsTheSysopPromptAndSharesTheGamesTen) {
  // The caller takes six hints at one pick ...
  typeInTurns({"h", " h", " h", " h", " h", " h", " a1"});
  callerPick("");
  EXPECT_EQ(state.hintsUsed, 6);

  // ... and the sysop four more; a fifth H is ignored.
  TestDoor sysop;
  sysop.keyboard.pushText("h");
  for (long turn = 1; turn <= 4; ++turn) {
    sysop.waiter.at(turn, [&sysop, turn] { sysop.keyboard.pushText(turn < 4 ? " h" : " hg1"); });
  }
  state.hintMove = Move{1, 7, 2, 6};
  const PickResult result = pickSysopSquare(sysop.door, state, kPickFrom, kOpponent);
  expectSquare(result, 7, 1);
  const std::string& output = sysop.console.output();
  EXPECT_EQ(state.hintsUsed, 10);
  EXPECT_EQ(occurrences(output, "Hint: A7 B6"), 4);
  EXPECT_EQ(occurrences(output, kSysopFrom), 5);
  EXPECT_EQ(occurrences(output, "Your Move?"), 0);
  EXPECT_TRUE(output.ends_with(hintLine("A7 B6 ( 0") + kSysopFrom + "G1\r\n")) << output;
}

TEST_F(MoveEntry, HintLeftWithoutAKeyClearsAndPromptsAgainWhenItsWaitGivesUp) {
  // Nobody answers the hint: its wait gives up and the prompt comes again. The pick's
  // own wait then counts from zero, so a key typed later than one idle limit after the
  // hint, but within one limit of the new prompt, is still taken.
  t.keyboard.pushText("h");
  const long lateWait = 2L * t.door.session.idleLimit - 10;
  t.waiter.at(lateWait, [this] { t.keyboard.pushText("b2"); });
  const PickResult result = pickSquare(t.door, state, kPickFrom, kCaller);
  expectSquare(result, 2, 2);
  // The hint's wait took 320 s: the new prompt shows the minutes that went with it.
  EXPECT_EQ(t.console.output(), kCallerFrom + hintLine("A1 B2 ( 9") +
                                    callerPrompt("\x1b[16;1H", "FROM", 55) + "B2\r\n");
}

TEST_F(MoveEntry, NegativeMinutesShowTheirDigitsAndThePollEndsTheGame) {
  // 61 minutes after the start of a 60-minute session.
  t.clock.advanceMonotonic(std::chrono::minutes(61));
  t.keyboard.pushText("b2");
  try {
    pickSquare(t.door, state, kPickFrom, kCaller);
    FAIL() << "the pick returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(t.console.output(), callerPrompt("\x1b[16;1H", "FROM", 1) + "\r\nTime Expired.\r\n");
}

// The ways a move prompt's wait gives up; each sends "Time. ", hangs up and ends.
TEST(MoveEntryIdle, GivesUpWithTimeNoticeHangsUpAndEnds) {
  struct Case {
    std::string_view name;
    void (*cause)(TestDoor&);
    bool lineStillUp;  // then the caller receives the notice too
  };
  const Case cases[] = {
      {"nobody types", [](TestDoor&) {}, true},
      {"the sysop hangs up", [](TestDoor& t) { t.keyboard.pushFunction(platform::kScanF10); },
       true},
      {"the carrier is lost", [](TestDoor& t) { t.waiter.at(5, [&t] { t.uart.dropCarrier(); }); },
       false},
  };
  for (const Case& c : cases) {
    for (bool sysop : {false, true}) {
      TestDoor t;
      t.remote();
      c.cause(t);
      GameState state;
      setUpBoard(state);
      try {
        if (sysop) {
          pickSysopSquare(t.door, state, kPickFrom, kOpponent);
        } else {
          pickSquare(t.door, state, kPickFrom, kCaller);
        }
        ADD_FAILURE() << c.name << ": the pick returned";
      } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0) << c.name;
      }
      EXPECT_TRUE(t.console.output().ends_with(kErases + "Time. ")) << c.name;
      EXPECT_EQ(t.uart.sent().ends_with(kErases + "Time. "), c.lineStillUp) << c.name;
      EXPECT_FALSE(t.uart.dtr()) << c.name;
    }
  }
}

// In a game against the sysop, the caller could type the sysop's moves and win.
TEST_F(MoveEntry, SysopsMoveComesFromTheLocalKeyboardAlone) {
  t.remote();
  t.uart.pushInput("a7");  // the caller, typing the sysop's square first
  expectSquare(sysopPick("g1"), 7, 1);
  EXPECT_EQ(t.uart.pendingInput(), 0U) << "the caller's keys are read and dropped";
  EXPECT_TRUE(t.console.output().ends_with("G1\r\n"));

  // The caller's own pick takes the caller's keys again.
  t.uart.pushInput("a1");
  expectSquare(pickSquare(t.door, state, kPickFrom, kCaller), 1, 1);
}

TEST_F(MoveEntry, ChatDuringTheSysopsMoveStillHearsTheCaller) {
  t.remote();
  t.keyboard.pushFunction(platform::kScanF1);
  t.waiter.at(1, [this] { t.uart.pushInput("hi"); });
  t.waiter.at(2, [this] {
    t.keyboard.pushFunction(platform::kScanF1);
    t.keyboard.pushText("g1");
  });
  expectSquare(pickSysopSquare(t.door, state, kPickFrom, kOpponent), 7, 1);
  const std::string& output = t.console.output();
  EXPECT_NE(output.find("Chat Mode Activated.\r\nhi"), std::string::npos) << output;
  EXPECT_NE(output.find("Chat Mode Terminated."), std::string::npos) << output;
}

// "Name- Your Move? [minutes] (FROM):" stays on its row, however long the name.
TEST_F(MoveEntry, LongNameIsShortenedSoThePromptKeepsToItsRow) {
  struct Case {
    std::size_t nameLength;
    std::size_t shownLength;
  } cases[] = {{16, 16}, {46, 46}, {47, 46}, {200, 46}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    TestDoor fresh;
    fresh.door.session.userName = std::string(c.nameLength, 'N');
    fresh.door.session.minutesAllowed = 32767;  // the widest minutes there are
    fresh.keyboard.pushText("a1");
    pickSquare(fresh.door, state, kPickFrom, kCaller);
    const std::string& output = fresh.console.output();
    const std::string lead = "\x1b[36m" + std::string(c.shownLength, 'N') + "\x1b[37m";
    const std::size_t at = output.find(lead);
    ASSERT_NE(at, std::string::npos) << output;
    // Columns the prompt takes on its row: the name, then up to the blanks' end.
    const std::string rest = output.substr(at + lead.size());
    const std::size_t promptEnd = rest.find("\x1b[1m");
    ASSERT_NE(promptEnd, std::string::npos);
    EXPECT_LE(c.shownLength + promptEnd, 79U) << rest.substr(0, promptEnd);
  }
}

}  // namespace
}  // namespace gax::game
