// The messages between two nodes, read as untrusted input.

#include "link/link_message.h"

#include <gtest/gtest.h>

#include <string>

namespace gax::link {
namespace {

// Message texts go through checkMessage, which gives back either a fault or the fields it read.
// The table sets one text against the one fault expected, with good messages among the bad ones.
// The last test goes the other way round: it encodes filled messages and checks that their fields
// return unchanged. Both use the same game id, once as a number and once as text.
constexpr std::uint64_t kGame = 0x0123456789abcdefULL;
// The same id as kGame in the form messages carry: sixteen lower-case hex digits.
const std::string kGameText = "0123456789abcdef";

struct MessageCase {
  const char* what;
  std::string bytes;
  MessageFault fault;
};

class MessageChecks : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageChecks, FaultOrNone) {
  // The second argument is the game the receiver is playing; a well-formed message for another one
  // gives WrongGame.
  const CheckedMessage checked = checkMessage(GetParam().bytes, kGame);
  EXPECT_EQ(checked.fault, GetParam().fault) << GetParam().what << ": " << GetParam().bytes;
}

// The cases also fix which fault is reported. A name of 41 letters is malformed, but 300 letters
// make the whole message oversized. A move without its digest is truncated, while one with the
// digest "ff" is malformed. The upper-case id has the same value as kGame and is still refused for
// its form.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageChecks,
    ::testing::Values(
        MessageCase{"good move", "GAX1 MOVE " + kGameText + " 1 A1B2 00000000000000ff",
                    MessageFault::None},
        MessageCase{"good quit", "GAX1 QUIT " + kGameText, MessageFault::None},
        MessageCase{"good answer", "GAX1 ANSWER " + kGameText + " YES", MessageFault::None},
        MessageCase{"challenge with a blank in the name",
                    "GAX1 CHALLENGE " + kGameText + " 3 Mary Shelley", MessageFault::None},
        // A square off the board is no move at all; whether a move on the board is legal
        // is the game's to say.
        MessageCase{"square off the board", "GAX1 MOVE " + kGameText + " 1 A1H2 00000000000000ff",
                    MessageFault::Malformed},
        MessageCase{"column 8", "GAX1 MOVE " + kGameText + " 1 A1B8 00000000000000ff",
                    MessageFault::Malformed},
        MessageCase{"truncated move", "GAX1 MOVE " + kGameText + " 1 A1B2",
                    MessageFault::Truncated},
        MessageCase{"truncated head", "GAX1 MOVE", MessageFault::Truncated},
        MessageCase{"empty", "", MessageFault::Truncated},
        MessageCase{"oversized", "GAX1 CHALLENGE " + kGameText + " 1 " + std::string(300, 'a'),
                    MessageFault::Oversized},
        MessageCase{"unknown kind", "GAX1 RESIGN " + kGameText, MessageFault::UnknownKind},
        MessageCase{"another program", "HTTP/1.1 200 OK", MessageFault::Malformed},
        MessageCase{"wrong game", "GAX1 MOVE fedcba9876543210 1 A1B2 00000000000000ff",
                    MessageFault::WrongGame},
        MessageCase{"game id in upper case", "GAX1 QUIT 0123456789ABCDEF", MessageFault::Malformed},
        MessageCase{"field too many", "GAX1 QUIT " + kGameText + " now", MessageFault::Malformed},
        MessageCase{"move number 0", "GAX1 MOVE " + kGameText + " 0 A1B2 00000000000000ff",
                    MessageFault::Malformed},
        MessageCase{"negative move number", "GAX1 MOVE " + kGameText + " -1 A1B2 00000000000000ff",
                    MessageFault::Malformed},
        MessageCase{"digest too short", "GAX1 MOVE " + kGameText + " 1 A1B2 ff",
                    MessageFault::Malformed},
        MessageCase{"unknown answer", "GAX1 ANSWER " + kGameText + " MAYBE",
                    MessageFault::Malformed},
        MessageCase{"escape in a name", "GAX1 CHALLENGE " + kGameText + " 1 \x1b[2Jevil",
                    MessageFault::Malformed},
        MessageCase{"name too long", "GAX1 CHALLENGE " + kGameText + " 1 " + std::string(41, 'n'),
                    MessageFault::Malformed},
        MessageCase{"node out of range", "GAX1 CHALLENGE " + kGameText + " 99999 Bob",
                    MessageFault::Malformed}));

TEST(LinkMessage, EachKindComesBackAsSent) {
  LinkMessage move;
  move.kind = MessageKind::Move;
  move.game = kGame;
  move.sequence = 42;
  // Four different numbers, so that two swapped coordinates would show in the comparison.
  move.move = {1, 7, 3, 5};
  move.boardDigest = 0xfeedfacecafebeefULL;
  const CheckedMessage back = checkMessage(encodeMessage(move), kGame);
  ASSERT_EQ(back.fault, MessageFault::None) << encodeMessage(move);
  EXPECT_EQ(back.message.sequence, 42);
  EXPECT_EQ(back.message.move, move.move);
  EXPECT_EQ(back.message.boardDigest, move.boardDigest);

  LinkMessage challenge;
  challenge.kind = MessageKind::Challenge;
  challenge.game = kGame;
  challenge.node = 12;
  // The name is the last field and may contain a blank, which must not cut it short.
  challenge.name = "Mary Shelley";
  // A challenge brings a new game id, so the receiver has none to compare with and passes 0. The
  // id must then come out of the message itself, as checked below.
  const CheckedMessage asked = checkMessage(encodeMessage(challenge), 0, true);
  ASSERT_EQ(asked.fault, MessageFault::None);
  EXPECT_EQ(asked.message.kind, MessageKind::Challenge);
  EXPECT_EQ(asked.message.game, kGame);
  EXPECT_EQ(asked.message.node, 12);
  EXPECT_EQ(asked.message.name, "Mary Shelley");

  // The three answers must have three different texts, or two of them would come back as the same
  // kind.
  for (AnswerKind answer : {AnswerKind::Accepted, AnswerKind::Declined, AnswerKind::NoAnswer}) {
    LinkMessage reply;
    reply.kind = MessageKind::Answer;
    reply.game = kGame;
    reply.answer = answer;
    const CheckedMessage got = checkMessage(encodeMessage(reply), kGame);
    ASSERT_EQ(got.fault, MessageFault::None);
    EXPECT_EQ(got.message.answer, answer);
  }
}

}  // namespace
}  // namespace gax::link
