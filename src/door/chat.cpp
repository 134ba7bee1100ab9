#include "door/chat.h"

#include <cstdint>

#include "door/key_input.h"
#include "door/output.h"
#include "door/status_line.h"
#include "platform/keyboard.h"

namespace gax::door {

namespace {

constexpr std::string_view kChatActivated = "\r\nChat Mode Activated.\r\n";
constexpr std::string_view kChatTerminated = "\r\nChat Mode Terminated.\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kChatMode = "W";
constexpr int kFirstTextCharacter = 32;
// What most terminals send for Backspace; the sysop's keyboard gives it as BS already.
constexpr int kDelete = 127;
// A word is carried to the next line only when its blank stands at position 40 or
// later (index 39), so that what moves on never exceeds 39 characters.
constexpr std::size_t kEarliestWrapBlank = 39;

// Waits for the next key. Gives kNoKey when the line went offline meanwhile, and takes
// the line offline when a remote caller stays silent for the whole idle limit. Only a
// remote caller is timed: the sysop at the keyboard may think for ever.
int awaitKey(DoorContext& door) {
  const WaitPolicy chat{door.session.idleLimit - 1, halfIdleLimit(door.session), false};
  const WaitResult result = waitForKey(door, chat);
  if (result.end == WaitEnd::TimedOut) door.session.online = false;
  return result.end == WaitEnd::Key ? result.key : kNoKey;
}

// F1 read by the editor: the chat ends, and the line being read is closed as by Enter.
void endChat(DoorContext& door) {
  door.chat.chatActive = false;
  sendText(door, kChatTerminated);
}

void endLine(DoorContext& door) {
  sendText(door, kLineEnd);
  drawStatusLine(door);
}

// The line is full and one more character came: the unfinished word, if it can be
// moved, is erased on both screens and goes with the character to the next line.
void wrapLine(DoorContext& door, std::string& line, char next) {
  const std::size_t blank = line.rfind(' ');
  std::string carry;
  if (blank != std::string::npos && blank >= kEarliestWrapBlank) {
    carry = line.substr(blank + 1);
    line.resize(blank + 1);
    for (std::size_t i = 0; i < carry.size(); ++i) sendBackspace(door);
  }
  carry += next;
  door.chat.carryText = std::move(carry);
  endLine(door);
}

void eraseLastCharacter(DoorContext& door, std::string& line) {
  if (line.empty()) return;
  line.pop_back();
  sendBackspace(door);
}

void addCharacter(DoorContext& door, std::string& line, char character) {
  line += character;
  sendText(door, std::string_view(&line.back(), 1));
}

}  // namespace

void runChat(DoorContext& door) {
  // A chat the sysop opens during their own move is still a talk with the caller.
  const CallerKeys heard(door.modes, CallerKeys::Are::Heard);
  // What either side pastes is said in the chat, as if typed.
  const PastesAsText pastes(door.modes, door.devices);
  door.chat.chatActive = true;
  sendText(door, kChatActivated);
  std::string line;
  while (door.chat.chatActive && door.session.online) lineEditor(door, line, kChatMode);
  door.chat.chatActive = false;
  // A hang-up key or the editor's time-out lasts only while the carrier is gone.
  checkCarrier(door);
}

void installChat(DoorContext& door) {
  door.sysopChat = runChat;
}

// Word wrap and a start from the carried text are what the chat's mode "W" asks for;
// the chat is the editor's only user, so there is no other mode.
void lineEditor(DoorContext& door, std::string& line, [[maybe_unused]] std::string_view mode) {
  line = door.chat.carryText;
  sendText(door, line);
  door.chat.carryText.clear();
  for (;;) {
    const int key = awaitKey(door);
    if (key == kNoKey) return;  // offline: the line is left unfinished
    if (key == kSysopChatKey) endChat(door);
    if (key == platform::kEnterKey || key == kSysopChatKey) {
      endLine(door);
      return;
    }
    if (key == platform::kBackspaceKey || key == kDelete) {
      eraseLastCharacter(door, line);
    } else if (key < kFirstTextCharacter) {
      continue;  // other control keys mean nothing here, and are shown on neither side
    } else if (line.size() < kChatLineLength) {
      addCharacter(door, line, static_cast<char>(key));
    } else {
      wrapLine(door, line, static_cast<char>(key));
      return;
    }
  }
}

}  // namespace gax::door
