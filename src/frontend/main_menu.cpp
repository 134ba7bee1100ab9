#include "frontend/main_menu.h"

#include "door/end_program.h"
#include "door/key_input.h"
#include "door/output.h"
#include "door/screen_strings.h"
#include "door/session_clock.h"
#include "door/text_display.h"
#include "door/upper_case.h"
#include "frontend/link_menu.h"
#include "frontend/score_recording.h"
#include "frontend/scoreboard.h"
#include "frontend/sysop_page.h"
#include "game/turn_loop.h"

namespace gax::frontend {

namespace {

using door::ansi::kClearScreen;
using door::ansi::kWhiteOnBlue;

constexpr std::string_view kLineEnd = "\r\n";

// The values are the upper-case letters the caller types, so dispatch can cast the character
// straight to this type. A character outside the list is still a valid value of it and lands in
// the switch's default.
enum class MenuChoice : char {
  Instructions = 'I',
  Scoreboard = 'V',
  PlayComputer = 'C',
  PlaySysop = 'H',
  Sound = 'S',
  Quit = 'Q',
};

void drawMenu(door::DoorContext& door, const link::Lobby* lobby) {
  const door::ScreenStrings& strings = door.strings;
  door::sendLine(door, strings.ansiNormal + std::string(kWhiteOnBlue) + std::string(kClearScreen));
  door::formFeedRemote(door);
  door::sendLine(door, kMenuTitle);
  door::sendLine(door, "");
  for (std::string_view credit : kCreditLines) door::sendLine(door, credit);
  door::sendLine(door, "");
  door::sendLine(door, "I. Instructions for GAX");
  door::sendLine(door, "V. Visit Scoreboard");
  door::sendLine(door, "C. Play GAX Against The Computer");
  door::sendLine(door, "H. Play GAX Against the SysOp");
  if (lobby != nullptr) door::sendLine(door, kLinkMenuLine);
  door::sendLine(door, "S. Sound On/Off [" + door.session.soundLabel + "]");
  door::sendLine(door, "Q. Exit");
  door::sendLine(door, "");
}

// Keys below the blank and DEL are control bytes: echoed, they would act on the
// terminals (Ctrl-N switches a Linux console's character set).
constexpr int kFirstShownKey = 32;
constexpr int kDelete = 127;
// A run of keys that choose nothing read past at once; bounded, so that a flood
// still lets the menu be drawn.
constexpr int kMostKeysReadPast = 4096;

bool isShownKey(int key) {
  return key >= kFirstShownKey && key != kDelete;
}

bool choosesSomething(char choice, const link::Lobby* lobby) {
  switch (static_cast<MenuChoice>(choice)) {
    case MenuChoice::Instructions:
    case MenuChoice::Scoreboard:
    case MenuChoice::PlayComputer:
    case MenuChoice::PlaySysop:
    case MenuChoice::Sound:
    case MenuChoice::Quit:
      return true;
  }
  return lobby != nullptr && choice == kLinkMenuKey;
}

// Keys already waiting behind one that chose nothing (a paste, a key held down) are
// read past up to the first that chooses, which is kept: the menu is drawn again once
// for the whole run, not once a key.
void readPastKeysChoosingNothing(door::DoorContext& door, const link::Lobby* lobby) {
  for (int read = 0; read < kMostKeysReadPast; ++read) {
    const int key = door::pollKey(door);
    if (key == door::kNoKey) return;
    if (choosesSomething(static_cast<char>(door::upperCaseKey(key)), lobby)) {
      door.typedAhead.key = key;
      return;
    }
  }
}

// A challenge from another node while the menu waits: none of the choices. The menu is
// drawn again after a game; otherwise the prompt is written again under the notice.
constexpr char kRedrawMenu = '\0';

// The one key of a pass; a caller who is gone or sends nothing is hung up on.
char readChoice(door::DoorContext& door, link::Lobby* lobby) {
  door::WaitResult result;
  do {
    door::minutesLeft(door);
    door::sendText(door, menuPrompt(door.session.minutesRemaining));
    const door::WaitPolicy idle{door.session.idleLimit, door::kNoWarning, true, lobby};
    result = door::waitForKey(door, idle);
    if (result.end == door::WaitEnd::PartyNews && answerChallenge(door, *lobby)) {
      return kRedrawMenu;
    }
  } while (result.end == door::WaitEnd::PartyNews);
  if (result.end != door::WaitEnd::Key) {
    door::setDtr(door, false);
    door::endProgram(door);
  }
  const int key = result.key;
  char choice = static_cast<char>(door::upperCaseKey(key));
  const std::string echo = isShownKey(key) ? std::string(1, choice) : std::string();
  door::sendText(door, echo + std::string(kLineEnd));
  if (!choosesSomething(choice, lobby)) readPastKeysChoosingNothing(door, lobby);
  return choice;
}

void showInstructions(door::DoorContext& door) {
  door::sendText(door, door.strings.ansiNormal + std::string(kClearScreen));
  door::formFeedRemote(door);
  door::showTextFile(door, kInstructionsFile);
  door::pressAnyKey(door);
}

bool gameMayStart(door::DoorContext& door) {
  return !door.gameAllowed || door.gameAllowed();
}

void playAndRecord(door::DoorContext& door, game::OpponentKind opponent) {
  if (!gameMayStart(door)) return;
  recordResult(door, game::playGame(door, opponent));
}

// A page the sysop does not answer costs the caller no game of the day.
void pageAndPlay(door::DoorContext& door) {
  if (pageSysop(door)) {
    playAndRecord(door, game::OpponentKind::Sysop);
  } else {
    // When no game follows, this holds the screen; without it the next drawMenu would at once
    // clear what the page left there.
    door::pressAnyKey(door);
  }
}

void toggleSound(door::DoorSession& session) {
  // The label must change together with the flag, because drawMenu prints soundLabel and not
  // soundOn.
  session.soundOn = !session.soundOn;
  session.soundLabel = session.soundOn ? "On" : "Off";
}

[[noreturn]] void returnToBoard(door::DoorContext& door) {
  door::sendLine(door, "");
  door::sendLine(door, "Returning to " + door.session.boardName + "...");
  door::endProgram(door);
}

void dispatch(door::DoorContext& door, char choice, link::Lobby* lobby) {
  if (lobby != nullptr && choice == kLinkMenuKey) {
    challengeCaller(door, *lobby);
    return;
  }
  // What the caller does from here is no game against another caller: they are not
  // offered to the others meanwhile.
  const auto picked = static_cast<MenuChoice>(choice);
  if (lobby != nullptr && (picked == MenuChoice::PlayComputer || picked == MenuChoice::PlaySysop)) {
    lobby->setState(link::PresenceState::Game);
  }
  if (lobby != nullptr &&
      (picked == MenuChoice::Instructions || picked == MenuChoice::Scoreboard)) {
    lobby->setState(link::PresenceState::Reading);
  }
  switch (static_cast<MenuChoice>(choice)) {
    case MenuChoice::Instructions:
      showInstructions(door);
      break;
    case MenuChoice::Scoreboard:
      showScoreboard(door);
      door::pressAnyKey(door);
      break;
    case MenuChoice::PlayComputer:
      playAndRecord(door, game::OpponentKind::Computer);
      break;
    case MenuChoice::PlaySysop:
      pageAndPlay(door);
      break;
    case MenuChoice::Sound:
      toggleSound(door.session);
      break;
    case MenuChoice::Quit:
      returnToBoard(door);
    default:
      break;  // a key that selects nothing: the menu again
  }
}

}  // namespace

// A negative count loses its minus: -3 gives "Select [3 mins]: ", the same as 3.
std::string menuPrompt(std::int16_t minutesRemaining) {
  return "Select [" + decimalWithoutSign(minutesRemaining) + " mins]: ";
}

void runMainMenu(door::DoorContext& door, link::Lobby* lobby) {
  for (;;) {
    // Set again on every pass, since dispatch may have left the state at Game.
    if (lobby != nullptr) lobby->setState(link::PresenceState::Menu);
    drawMenu(door, lobby);
    // A carrier lost while the menu went out has already dropped DTR.
    if (!door.session.online) door::endProgram(door);
    dispatch(door, readChoice(door, lobby), lobby);
  }
}

}  // namespace gax::frontend
