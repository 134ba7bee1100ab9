#include "e2e/soak_support.h"

#include <array>
#include <cstring>

#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

constexpr std::size_t kHandleOffset = 12;
constexpr std::size_t kHandleSize = 16;
constexpr std::int16_t kFirstChainUser = 1001;
constexpr int kMinutesAllowed = 60;
constexpr int kSecondsAllowed = kMinutesAllowed * 60;
constexpr int kNodeCount = 8;

// Every way a game's result is announced; each ends a game that is then recorded. The
// loser of a game between callers is told "NAME WINS! ...", as against the computer.
constexpr std::array<std::string_view, 2> kResultMessages{"Great Game! You Won! ...", " WINS! ..."};
constexpr std::string_view kChallengeQuestion = "(Y/N)? ";
constexpr std::string_view kPickQuestion = "Challenge which one";
constexpr std::string_view kMenuPrompt = "mins]: ";
// At a linked node's menu, one caller in this many challenges another.
constexpr int kChallengeEvery = 3;
// One challenged caller in this many says no.
constexpr int kRefusalEvery = 4;
// One caller in this many at a linked node's menu waits there for a challenge.
constexpr int kFriendWaitsEvery = 2;
constexpr std::string_view kChallengeNotice = " challenges you to a game";
constexpr std::string_view kNodeSuffix = " (node ";
constexpr std::string_view kLineEnd = "\r\n";
// The challenger's notices when the challenged caller does not play: declined, did not
// answer, has left, is no longer there, the link failed.
constexpr std::array<std::string_view, 5> kNothingCame{
    " declined.", " did not answer.", " has left.", " is no longer there.", " failed."};

std::int32_t littleEndianAt(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

// A table with weights: the keys a caller presses most are the ones that do something.
struct WeightedKeys {
  int weight;
  std::string_view choices;  // one of these bytes
};

constexpr std::array<WeightedKeys, 9> kCallerKeys{{
    {6, "CCccCcVvIiSs"},  // menu choices: mostly a game against the computer
    {1, "Hh"},            // a page to the sysop
    {10, "ABCDEFG"},      // rows
    {10, "1234567"},      // columns
    {2, "\r"},            // Enter
    {1, "\x13"},          // Ctrl-S
    {1, "\b\x7f"},        // backspace
    {4, "RrQq"},          // restart a move, quit the game (or, at the menu, the door)
    {1, "Xx?!zZ"},        // keys that mean nothing here
}};
constexpr int kStrayByteWeight = 1;

constexpr std::string_view kSysopHangUp = "\x1b[21~";  // F10
constexpr std::array<std::string_view, 6> kSysopKeys{
    kSysopChatKey, "\x1bOR", kSysopHangUp, " ", "A", "7",
};

}  // namespace

std::vector<SoakScoreRecord> readScoreRecords(std::string_view bytes) {
  std::vector<SoakScoreRecord> records;
  for (std::size_t at = 0; at + kScoreRecordSize <= bytes.size(); at += kScoreRecordSize) {
    SoakScoreRecord record;
    record.highScore = littleEndianAt(bytes, at);
    record.userNumber = littleEndianAt(bytes, at + 4);
    record.gamesPlayed = littleEndianAt(bytes, at + 8);
    std::string name(bytes.substr(at + kHandleOffset, kHandleSize));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    record.name = name;
    records.push_back(record);
  }
  return records;
}

bool usesChainFile(int node) {
  return node % 2 == 1;
}

std::string callerFirstName(int node) {
  return usesChainFile(node) ? "Chain" : "Dorinfo";
}

std::string callerLastName(int node) {
  return "Node" + std::to_string(node + 1);
}

std::string callerName(int node) {
  return callerFirstName(node) + " " + callerLastName(node);
}

int nodeOfCaller(std::string_view storedName) {
  for (int node = 0; node < kNodeCount; ++node) {
    if (callerName(node) == storedName) return node;
  }
  return -1;
}

std::int16_t chainUserNumber(int node) {
  return static_cast<std::int16_t>(kFirstChainUser + node);
}

std::string chainFile(std::string_view name, std::int16_t userNumber) {
  // A WWIV-style CHAIN.TXT: a remote caller on port 1 with an hour left.
  std::string text = dropFileFixture("synchronet/CHAIN.TXT");
  text = withLine(text, 1, std::to_string(userNumber));
  text = withLine(text, 2, name);
  text = withLine(text, 15, "1");
  text = withLine(text, 16, std::to_string(kSecondsAllowed));
  text = withLine(text, 21, "1");
  return text;
}

std::string dorinfoFile(std::string_view firstName, std::string_view lastName) {
  std::string text = dropFileFixture("enigma/DORINFO1.DEF");
  text = withLine(text, 4, "COM1");
  text = withLine(text, 7, firstName);
  text = withLine(text, 8, lastName);
  text = withLine(text, 12, std::to_string(kMinutesAllowed));
  return text;
}

std::string randomCallerKey(std::mt19937& random) {
  int total = kStrayByteWeight;
  for (const WeightedKeys& keys : kCallerKeys) total += keys.weight;
  int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
  for (const WeightedKeys& keys : kCallerKeys) {
    if (pick < keys.weight) {
      const auto index =
          std::uniform_int_distribution<std::size_t>(0, keys.choices.size() - 1)(random);
      return std::string(1, keys.choices[index]);
    }
    pick -= keys.weight;
  }
  return std::string(1, static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
}

std::string randomSysopKey(std::mt19937& random) {
  const auto index = std::uniform_int_distribution<std::size_t>(0, kSysopKeys.size() - 1)(random);
  return std::string(kSysopKeys[index]);
}

std::string randomSysopKeyInALinkedGame(std::mt19937& random, bool mayHangUp) {
  std::string key;
  do {
    key = randomSysopKey(random);
  } while (key == kSysopChatKey || (!mayHangUp && key == kSysopHangUp));
  return key;
}

int countGameResults(std::string_view sysopBytes) {
  int games = 0;
  for (std::string_view message : kResultMessages) games += occurrences(sysopBytes, message);
  return games;
}

std::optional<std::string> replyToPrompt(std::string_view callerBytes, bool linkedNode,
                                         std::mt19937& random) {
  auto oneIn = [&random](int n) { return std::uniform_int_distribution<int>(1, n)(random) == 1; };
  if (callerBytes.find(kChallengeQuestion) != std::string_view::npos) {
    return oneIn(kRefusalEvery) ? "N" : "Y";
  }
  if (callerBytes.find(kPickQuestion) != std::string_view::npos) return "1";
  if (linkedNode && callerBytes.find(kMenuPrompt) != std::string_view::npos &&
      oneIn(kChallengeEvery)) {
    return std::string(kChallengeKey);
  }
  return std::nullopt;
}

int countLinkedGames(std::string_view sysopBytes) {
  return occurrences(sysopBytes, kChallengeAccepted);
}

std::optional<std::string> challengerName(std::string_view callerBytes) {
  const std::size_t notice = callerBytes.rfind(kChallengeNotice);
  if (notice == std::string_view::npos) return std::nullopt;
  const std::size_t lineStart = callerBytes.rfind(kLineEnd, notice);
  const std::size_t nameStart =
      lineStart == std::string_view::npos ? 0 : lineStart + kLineEnd.size();
  std::string_view name = callerBytes.substr(nameStart, notice - nameStart);
  if (const std::size_t node = name.rfind(kNodeSuffix); node != std::string_view::npos) {
    name = name.substr(0, node);
  }
  return std::string(name);
}

bool challengeCameToNothing(std::string_view callerBytes) {
  for (std::string_view notice : kNothingCame) {
    if (callerBytes.find(notice) != std::string_view::npos) return true;
  }
  return false;
}

bool waitsForAFriend(std::mt19937& random) {
  return std::uniform_int_distribution<int>(1, kFriendWaitsEvery)(random) == 1;
}

}  // namespace gax::e2e
