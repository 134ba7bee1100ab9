#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"
#include "doubles/captured_console.h"
#include "doubles/test_door.h"
#include "game/ansi_screen_support.h"
#include "game/game_types.h"
#include "platform/keyboard.h"

namespace gax::testing {

// A DoorContext over the devices of `base`, with its session, but reading `keyboard`.
door::DoorContext doorWithKeyboard(TestDoor& base, platform::Keyboard& keyboard);

// True when the console's last bytes show the program waiting at a move prompt (after
// its erases) or at "<Press Any KEY> ".
bool waitingAtPrompt(std::string_view output);

// A person at the local keyboard who answers prompts: each batch of keys is typed only
// once the program has drawn its next prompt, the way someone reads the screen before
// typing. Keys typed during output would be eaten by the pause check after each line.
class PromptedKeyboard : public platform::Keyboard {
 public:
  explicit PromptedKeyboard(const CapturedConsole& console) : console_(console) {}
  void answer(std::string_view keys) { batches_.emplace_back(keys); }
  platform::LocalKey readKey() override;
  bool allTyped() const { return batches_.empty() && typing_.empty(); }

 private:
  const CapturedConsole& console_;
  std::deque<std::string> batches_;
  std::string typing_;
  std::size_t answeredAt_ = 0;
};

struct ScreenMove {
  int fromRow;
  int fromColumn;
  int toRow;
  int toColumn;
};

// Plays whole games at the local keyboard, for the caller at the caller's prompts
// (rows 16 and 17) and for the sysop at the sysop's (rows 18 and 19). It knows the
// position only from what the console shows, and notes every fault it sees there: a
// computer move that is not legal on the board shown, score lines that disagree with
// the pieces on the board, a prompt for a side without a legal move.
class RobotPlayer : public platform::Keyboard {
 public:
  static constexpr int kMoveLimit = 150;  // a game has at most 47 copies and few jumps

  explicit RobotPlayer(const CapturedConsole& console) : console_(console) {}
  platform::LocalKey readKey() override;
  // Reads the rest of the output onto the screen.
  void catchUp();

  const AnsiScreen& screen() const { return screen_; }
  // The screen as it stood at the first prompt of the game.
  const std::optional<AnsiScreen>& firstPrompt() const { return firstPrompt_; }
  const std::vector<std::string>& faults() const { return faults_; }
  const std::vector<std::string>& computerMoves() const { return computerMoves_; }
  int movesTyped() const { return movesTyped_; }

 private:
  void answerPrompt();
  std::optional<ScreenMove> chooseMove(game::Side side) const;
  void checkComputerMove(std::string_view text);
  void checkScoreLines();

  const CapturedConsole& console_;
  AnsiScreen screen_;
  std::size_t fed_ = 0;
  std::size_t answeredAt_ = 0;
  std::string typing_;
  std::optional<ScreenMove> planned_;
  std::optional<AnsiScreen> firstPrompt_;
  std::vector<std::string> faults_;
  std::vector<std::string> computerMoves_;
  int movesTyped_ = 0;
};

}  // namespace gax::testing
