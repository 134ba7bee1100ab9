// Presence entries, read as another process's writing, and the who lists.

#include "link/presence.h"

#include <gtest/gtest.h>

namespace gax::link {
namespace {

TEST(PresenceEntry, ComesBackAsWritten) {
  const PresenceEntry entry{"4242", 3, "Mary Shelley", PresenceState::Game, 1700000000};
  // The id travels apart from the text: the written form holds just the lines node, name, state
  // and since, so parseEntry is handed "4242" beside it.
  const auto back = parseEntry("4242", encodeEntry(entry));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->node, 3);
  EXPECT_EQ(back->name, "Mary Shelley");
  EXPECT_EQ(back->state, PresenceState::Game);
  EXPECT_EQ(back->since, 1700000000);
}

TEST(PresenceEntry, AnythingOutOfFormIsLeftOut) {
  const std::string good = "node=1\nname=Bob\nstate=menu\nsince=5\n";
  // Proving the good text first gives the loop its meaning: each bad text departs from it in one
  // point, so a refusal can be laid to that point.
  ASSERT_TRUE(parseEntry("1", good).has_value());
  for (const std::string& bad : {
           std::string("node=1\nname=Bob\nstate=menu\n"),                 // cut short
           std::string("node=1\nname=Bob\nstate=menu\nsince=5\nmore\n"),  // a line too many
           std::string("node=1\nname=\x1b[2J\nstate=menu\nsince=5\n"),    // control bytes
           std::string("node=1\nname=\nstate=menu\nsince=5\n"),           // no name
           std::string("node=-1\nname=Bob\nstate=menu\nsince=5\n"),       // no such node
           std::string("node=1\nname=Bob\nstate=asleep\nsince=5\n"),      // no such state
           std::string("name=Bob\nnode=1\nstate=menu\nsince=5\n"),        // out of order
           std::string("node=1\nname=Bob\nstate=menu\nsince=5x\n"),       // not a number
       }) {
    EXPECT_FALSE(parseEntry("1", bad).has_value()) << bad;
  }
}

// What each state is called in the entry (and the JSON list) and in `gax --who`; every
// state comes back from its entry as written.
struct StateCase {
  PresenceState state;
  const char* word;
  const char* shown;
};

TEST(PresenceEntry, EveryStateHasItsWordAndComesBack) {
  for (const StateCase& c : {
           StateCase{PresenceState::Menu, "menu", "at menu"},
           StateCase{PresenceState::Answering, "answering", "answering"},
           StateCase{PresenceState::Waiting, "waiting", "waiting"},
           StateCase{PresenceState::Game, "game", "in a game"},
           StateCase{PresenceState::Reading, "reading", "reading"},
       }) {
    const PresenceEntry entry{"7", 1, "BOB", c.state, 0};
    const std::string encoded = encodeEntry(entry);
    // The newline on both sides asks for the whole line, so a longer word that merely begins with
    // the expected one would not pass.
    EXPECT_NE(encoded.find(std::string("\nstate=") + c.word + "\n"), std::string::npos) << encoded;
    const auto back = parseEntry("7", encoded);
    ASSERT_TRUE(back.has_value()) << c.word;
    EXPECT_EQ(back->state, c.state) << c.word;
    // The heading ends at the first newline and the row follows it. The state starts at column 48:
    // 4 for the node, 2 spaces, 40 for the name, 2 spaces.
    const std::string row = whoText({entry}).substr(whoText({entry}).find('\n') + 1);
    EXPECT_EQ(row.substr(48, std::string(c.shown).size()), c.shown) << row;
    EXPECT_NE(whoJson({entry}).find(std::string("\"state\":\"") + c.word + "\""),
              std::string::npos);
  }
}

TEST(WhoLists, TextAndJsonNameEveryNodeAndShowNoControlBytes) {
  const std::vector<PresenceEntry> entries{
      {"10", 1, "ALICE", PresenceState::Menu, 0},
      {"11", 2, "B\"o\\b \x84", PresenceState::Game, 86400},
  };
  // The quote and the backslash come out escaped, the code page 437 byte 0x84 becomes the two
  // UTF-8 bytes of a-umlaut, and 86400 seconds is one day past the epoch, hence January 2nd.
  EXPECT_EQ(
      whoJson(entries),
      "[{\"node\":1,\"name\":\"ALICE\",\"state\":\"menu\",\"since\":\"1970-01-01T00:00:00Z\"},"
      "{\"node\":2,\"name\":\"B\\\"o\\\\b \xc3\xa4\",\"state\":\"game\",\"since\":"
      "\"1970-01-02T00:00:00Z\"}]\n");
  const std::string text = whoText(entries);
  EXPECT_NE(text.find("   1  ALICE"), std::string::npos) << text;
  EXPECT_NE(text.find("in a game"), std::string::npos) << text;
  // An empty list is a sentence for people but still a valid array for programs.
  EXPECT_EQ(whoText({}), "Nobody is in the door.\n");
  EXPECT_EQ(whoJson({}), "[]\n");
}

TEST(WhoLists, TextNamesInTheConsolesEncodingKeepTheirColumn) {
  const std::vector<PresenceEntry> entries{
      {"10", 1, "Zo\x89 \x8fngstr\x94m", PresenceState::Menu, 0},
      {"11", 2, "Bob", PresenceState::Game, 0},
  };
  const std::string cp437 = whoText(entries);
  // The name has 12 characters, one byte each here, so 28 spaces fill its 40 columns and two more
  // part it from the state.
  EXPECT_NE(cp437.find("   1  Zo\x89 \x8fngstr\x94m" + std::string(28, ' ') + "  at menu"),
            std::string::npos)
      << cp437;
  const std::string utf8 = whoText(entries, true);
  // Three of the 12 characters now take two bytes, 15 in all, yet the padding stays 28: width is
  // counted in characters. Counting bytes would pad with 25 and pull the state three columns left.
  EXPECT_NE(
      utf8.find("   1  Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m" + std::string(28, ' ') + "  at menu"),
      std::string::npos)
      << utf8;
  EXPECT_NE(utf8.find("   2  Bob" + std::string(37, ' ') + "  in a game"), std::string::npos);
}

}  // namespace
}  // namespace gax::link
