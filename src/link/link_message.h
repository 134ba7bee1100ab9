#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/move.h"

namespace gax::link {

// What one node tells the other. Every message names the game it belongs to.
enum class MessageKind {
  Challenge,  // a caller on the sending node asks to play
  Answer,     // the challenged caller's answer
  Move,       // a move made on the sending node, with the board after it
  Quit,       // the sending node's caller quit the game
};

// Busy: the node's caller is not at the menu (answering another challenge, waiting for
// an answer, in a game), said at once rather than after the answer time.
enum class AnswerKind { Accepted, Declined, NoAnswer, Busy };

struct LinkMessage {
  MessageKind kind = MessageKind::Quit;
  std::uint64_t game = 0;
  // Challenge
  std::int16_t node = 0;
  std::string name;
  // Answer
  AnswerKind answer = AnswerKind::Declined;
  // Move: its number in the game (from 1), the squares, and the board's digest after it
  std::int32_t sequence = 0;
  Move move;
  std::uint64_t boardDigest = 0;
};

// Why a message from the other node was not taken. Any of them ends the link.
enum class MessageFault { None, Truncated, Oversized, UnknownKind, Malformed, WrongGame };

inline constexpr std::size_t kMessageLimit = 256;
inline constexpr std::size_t kLinkNameLimit = 40;
inline constexpr std::int32_t kSequenceLimit = 9999;
inline constexpr std::int16_t kNodeLimit = 32767;

// A caller's name as another node may give it: 1 to kLinkNameLimit bytes, none of them
// a control byte.
bool isPrintableName(std::string_view name);
// Decimal digits alone (no sign, nothing around them), or nothing.
std::optional<std::int64_t> parseDecimal(std::string_view text);

std::string encodeMessage(const LinkMessage& message);

struct CheckedMessage {
  MessageFault fault = MessageFault::None;
  LinkMessage message;
};
// Reads a message as untrusted input: the exact form of its kind, every field in its
// range, a name without control bytes, and (unless `anyGame`) the game `expectedGame`.
CheckedMessage checkMessage(std::string_view bytes, std::uint64_t expectedGame,
                            bool anyGame = false);

// For the activity log: what was wrong, in a few words.
std::string_view faultText(MessageFault fault);

}  // namespace gax::link
