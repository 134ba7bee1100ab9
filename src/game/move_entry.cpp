#include "game/move_entry.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "door/drop_text.h"
#include "door/end_program.h"
#include "door/key_input.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "door/session_clock.h"
#include "door/text_display.h"
#include "door/upper_case.h"
#include "game/game_layout.h"
#include "game/game_screen.h"

namespace gax::game {

namespace {

using door::ansi::kCyan;
using door::ansi::kWhite;

constexpr door::CursorSequence kCallerFromRow = door::cursorTo(GameLayout::kCallerFromPrompt);
constexpr door::CursorSequence kCallerToRow = door::cursorTo(GameLayout::kCallerToPrompt);
constexpr door::CursorSequence kSysopFromRow = door::cursorTo(GameLayout::kSysopFromPrompt);
constexpr door::CursorSequence kSysopToRow = door::cursorTo(GameLayout::kSysopToPrompt);
constexpr door::CursorSequence kHintRow = door::cursorTo(GameLayout::kHintLine);
// The blanks after the colon wipe what an earlier pick left on the row; as many
// erases bring the cursor back to where the letter goes.
constexpr std::string_view kPromptEnd = "):    ";
constexpr int kPromptBlanks = 4;
// The hint and the press-any-key prompt after it take exactly this much of the row.
constexpr std::size_t kHintLineWidth = 44;
constexpr std::string_view kIdleNotice = "Time. ";
// What the key wait gives when the game's other party has news instead of a key.
constexpr int kPartyNewsKey = -2;
// What most terminals send for Backspace; the sysop's keyboard gives it as BS already,
// a caller's line as it came.
constexpr int kDeleteKey = 127;

constexpr char kRestartKey = 'R';
constexpr char kQuitKey = 'Q';
constexpr char kHintKey = 'H';
constexpr char kFirstRowLetter = 'A';
constexpr char kLastRowLetter = 'G';
constexpr char kFirstColumnDigit = '1';
constexpr char kLastColumnDigit = '7';
constexpr int kLetterBase = 64;  // 'A' is row 1
constexpr int kDigitBase = 48;   // '1' is column 1

enum class Picker { Caller, Sysop };

PickResult restartResult() {
  return {PickResult::Kind::Restart, -1, -1};
}
PickResult quitResult() {
  return {PickResult::Kind::Quit, -1, -1};
}
PickResult interruptedResult() {
  return {PickResult::Kind::Interrupted, -1, -1};
}

// A move prompt that nobody answers, or a line that has gone, ends the session here.
int waitForMoveKey(door::DoorContext& door) {
  const door::WaitPolicy idle{door.session.idleLimit, door::kNoWarning, true,
                              door.modes.gameNews()};
  const door::WaitResult result = door::waitForKey(door, idle);
  if (result.end == door::WaitEnd::Key) return result.key;
  if (result.end == door::WaitEnd::PartyNews) return kPartyNewsKey;
  door::sendText(door, kIdleNotice);
  door::setDtr(door, false);
  door::endProgram(door);
}

// What the caller's and the sysop's prompts differ in: their rows and the words
// before the pick word.
struct PromptLayout {
  std::string_view fromRow;
  std::string_view toRow;
  std::string lead;
  std::string_view trail;
};

PromptLayout promptLayout(door::DoorContext& door, Picker picker) {
  if (picker == Picker::Sysop) return {kSysopFromRow, kSysopToRow, "SysOp Move? (", ""};
  door::minutesLeft(door);
  // The minutes show their digits only, even in the moment they have gone negative.
  const int minutes = std::abs(static_cast<int>(door.session.minutesRemaining));
  std::string lead(kCyan);
  lead += door::shortenedText(door.session.userName, door::kPromptNameWidth);
  lead += kWhite;
  lead += "- Your Move? [";
  lead += std::to_string(minutes);
  lead += "] (";
  return {kCallerFromRow, kCallerToRow, lead, door.strings.ansiBold};
}

void drawPrompt(door::DoorContext& door, Picker picker, std::string_view pickWord) {
  const PromptLayout layout = promptLayout(door, picker);
  std::string place(pickWord == kPickFrom ? layout.fromRow : layout.toRow);
  place += door.strings.ansiNormal;
  place += kWhite;
  door::sendText(door, place);

  std::string prompt = layout.lead;
  prompt += pickWord;
  prompt += kPromptEnd;
  prompt += layout.trail;
  door::sendText(door, prompt);
  for (int erase = 0; erase < kPromptBlanks; ++erase) door::sendBackspace(door);
}

void showHint(door::DoorContext& door, GameState& state) {
  ++state.hintsUsed;
  door::sendText(door, kHintRow);
  const Move& hint = state.hintMove;
  std::string text("Hint: ");
  text += squareName(hint.fromRow, hint.fromColumn);
  text += ' ';
  text += squareName(hint.toRow, hint.toColumn);
  text += " (";
  text += numberWithSign(kHintLimit - state.hintsUsed);
  text += " Hints Left) ";
  door::sendText(door, text);
  door::pressAnyKey(door);
  std::string clear(kHintRow);
  clear.append(kHintLineWidth, ' ');
  door::sendText(door, clear);
}

// What the letter step made of a key.
enum class LetterOutcome { Row, Restart, Quit, Hint, Ignored };

LetterOutcome classifyLetter(int key, const GameState& state) {
  const int upper = door::upperCaseKey(key);
  if (upper == kRestartKey) return LetterOutcome::Restart;
  if (upper == kQuitKey) return LetterOutcome::Quit;
  if (upper == kHintKey) {
    return state.hintsUsed < kHintLimit ? LetterOutcome::Hint : LetterOutcome::Ignored;
  }
  if (upper >= kFirstRowLetter && upper <= kLastRowLetter) return LetterOutcome::Row;
  return LetterOutcome::Ignored;
}

// The digit step: a column whose square holds `required`, nothing after a backspace,
// or kPartyNewsKey.
std::optional<std::int16_t> readColumn(door::DoorContext& door, const GameState& state,
                                       std::int16_t row, Side required) {
  while (true) {
    const int key = waitForMoveKey(door);
    if (key == kPartyNewsKey) return kPartyNewsKey;
    if (key == platform::kBackspaceKey || key == kDeleteKey) {
      door::sendBackspace(door);
      return std::nullopt;
    }
    if (key < kFirstColumnDigit || key > kLastColumnDigit) continue;
    const auto column = static_cast<std::int16_t>(key - kDigitBase);
    // A square with the wrong contents is not echoed: the pick waits for another digit.
    if (state.board[row][column] != required) continue;
    door::sendLine(door, std::string(1, static_cast<char>(key)));
    return column;
  }
}

// Steps L and D under one prompt. Nothing when a hint was shown: the prompt comes again.
std::optional<PickResult> readSquare(door::DoorContext& door, GameState& state, Side required) {
  while (true) {
    const int key = waitForMoveKey(door);
    if (key == kPartyNewsKey) return interruptedResult();
    switch (classifyLetter(key, state)) {
      case LetterOutcome::Restart:
        return restartResult();
      case LetterOutcome::Quit:
        return quitResult();
      case LetterOutcome::Hint:
        showHint(door, state);
        return std::nullopt;
      case LetterOutcome::Ignored:
        continue;
      case LetterOutcome::Row:
        break;
    }
    const char letter = static_cast<char>(door::upperCaseKey(key));
    door::sendText(door, std::string(1, letter));
    const auto row = static_cast<std::int16_t>(letter - kLetterBase);
    if (auto column = readColumn(door, state, row, required)) {
      if (*column == kPartyNewsKey) return interruptedResult();
      return PickResult{PickResult::Kind::Square, row, *column};
    }
  }
}

PickResult pick(door::DoorContext& door, GameState& state, Picker picker, std::string_view pickWord,
                Side required) {
  while (true) {
    drawPrompt(door, picker, pickWord);
    if (std::optional<PickResult> result = readSquare(door, state, required)) return *result;
  }
}

}  // namespace

PickResult pickSquare(door::DoorContext& door, GameState& state, std::string_view pickWord,
                      Side required) {
  return pick(door, state, Picker::Caller, pickWord, required);
}

PickResult pickSysopSquare(door::DoorContext& door, GameState& state, std::string_view pickWord,
                           Side required) {
  // The caller must not make the sysop's move: their keys are dropped until the pick ends.
  const door::CallerKeys sysopAlone(door.modes, door::CallerKeys::Are::Ignored);
  return pick(door, state, Picker::Sysop, pickWord, required);
}

}  // namespace gax::game
