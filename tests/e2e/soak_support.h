#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gax::e2e {

// The soak's cast and its keys: who calls on which node, the drop files they come with,
// the keys they press at random, and what the score file says afterwards.

inline constexpr std::size_t kScoreRecordSize = 28;

struct SoakScoreRecord {
  std::int32_t highScore = 0;
  std::int32_t userNumber = 0;
  std::int32_t gamesPlayed = 0;
  std::string name;  // the handle without its padding
};

std::vector<SoakScoreRecord> readScoreRecords(std::string_view bytes);

// Half the nodes come with CHAIN.TXT (the board's user number), half with DORINFO1.DEF
// (the door finds the number by name).
bool usesChainFile(int node);
std::string callerFirstName(int node);
std::string callerLastName(int node);
std::string callerName(int node);
// The node whose caller has this name as the score file stores it; -1 for none.
int nodeOfCaller(std::string_view storedName);
std::int16_t chainUserNumber(int node);

std::string chainFile(std::string_view name, std::int16_t userNumber);
std::string dorinfoFile(std::string_view firstName, std::string_view lastName);

// What a caller might type: menu choices, squares, Ctrl-S, Enter, backspace, restart
// and quit, and now and then any byte at all.
std::string randomCallerKey(std::mt19937& random);
// The menu key that challenges a caller on another node.
inline constexpr std::string_view kChallengeKey = "P";
// A caller's answer to what the door just asked on their line, if it asked something
// that a random key would rarely answer: at a linked node's menu now and then a
// challenge, then whom (the first one offered), and whether to play the caller who
// challenges (mostly yes).
std::optional<std::string> replyToPrompt(std::string_view callerBytes, bool linkedNode,
                                         std::mt19937& random);
// What the sysop might press: F1 (chat), F3 (a minute more), F10 (hang up), the space
// bar that answers a page, or a square of the sysop's own move.
std::string randomSysopKey(std::mt19937& random);
// The same but F1, and F10 unless `mayHangUp`: during a game between callers.
std::string randomSysopKeyInALinkedGame(std::mt19937& random, bool mayHangUp);
// F1: opens a chat with the caller, and closes it again.
inline constexpr std::string_view kSysopChatKey = "\x1bOP";

// How many games ended in what the sysop's screen showed.
int countGameResults(std::string_view sysopBytes);
// How many games with a caller on another node this node's caller agreed to.
int countLinkedGames(std::string_view sysopBytes);

// The challenged caller's yes as the node echoes it: the game between the two begins.
inline constexpr std::string_view kChallengeAccepted = "(Y/N)? Y";
// The name of the caller who challenges, from the notice at the menu ("NAME (node N)
// challenges you ..."); nothing when the bytes hold no notice.
std::optional<std::string> challengerName(std::string_view callerBytes);
// What the challenger is told when no game comes of the challenge.
bool challengeCameToNothing(std::string_view callerBytes);
// A caller at a linked node's menu who, now and then, waits there for a friend to
// challenge them rather than typing on.
bool waitsForAFriend(std::mt19937& random);

}  // namespace gax::e2e
