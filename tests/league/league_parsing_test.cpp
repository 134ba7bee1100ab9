// The league's text: entries, the configuration and the secret key file, each read
// back only from the one form that is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "league/journal.h"
#include "league/league_config.h"
#include "league/league_entry.h"
#include "league/league_text.h"

namespace gax {
namespace {

// Shared by all the tests here and const, so no test can change the keys for another. HUB signs
// most of the entries; NODE1 serves as the other board, whose key must not fit HUB's signatures.
const testing::TestLeague kLeague({"HUB", "NODE1"});

// Writes a signed entry as a line, parses the line and compares the fields. The signature is then
// checked on the parsed entry, not the written one, so a name that came back with one byte changed
// would fail there too.
TEST(LeagueEntryLine, NamesWithAnyByteComeBackAsTheyWere) {
  // The names cover a blank, the escape sign itself, an empty name, bytes above 0x7F and 16
  // characters, the longest allowed (17 are refused further down). The literal with \xFF is split
  // because the C of CP437 is a hex digit and would otherwise be read as part of the escape.
  for (const std::string& name :
       {std::string("Alice"), std::string("Mary Ann"), std::string(""), std::string("100%"),
        std::string("\x80\xE1\xFF"
                    "CP437"),
        std::string(16, 'x')}) {
    league::EntryLine written = kLeague.entry("HUB", 7, name);
    league::ParsedEntry read = league::parseEntryLine(written.line);
    // ASSERT, not EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(read.entry) << written.line << ": " << read.error;
    EXPECT_EQ(*read.entry, written.entry);
    EXPECT_TRUE(league::hasValidSignature(*read.entry, kLeague.key("HUB").publicKey()));
  }
}

// Changes a single field and puts it back: the signature fails with 31 and holds again with 30, so
// that field alone made the difference. The last check shows that a good signature still counts
// only under the key of the board that made it.
TEST(LeagueEntryLine, AChangedFieldBreaksTheSignature) {
  league::LeagueEntry entry = kLeague.entry("HUB", 7, "Alice", 30, 19).entry;
  entry.callerCount = 31;
  EXPECT_FALSE(league::hasValidSignature(entry, kLeague.key("HUB").publicKey()));
  entry.callerCount = 30;
  EXPECT_TRUE(league::hasValidSignature(entry, kLeague.key("HUB").publicKey()));
  EXPECT_FALSE(league::hasValidSignature(entry, kLeague.key("NODE1").publicKey()));
}

// Each bad line is a valid one changed in one place. parseEntryLine is given no key, so a changed
// field is not refused for its signature here; the refusal has to come from the form of the line.
TEST(LeagueEntryLine, LinesNotInTheWrittenFormAreNoEntries) {
  const std::string good = kLeague.entry("HUB", 7, "Mary Ann", 30, 19).line;
  // Replaces the first place where from stands. It must occur in the good line: find would
  // otherwise return npos and replace would throw. Numbers and words are passed with their blanks,
  // as in " 7 ", so that a digit inside another field or the signature is not hit.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  // The signature is the last field, so it is what follows the last blank.
  const std::string signature = good.substr(good.rfind(' ') + 1);
  // Some rows turn on a single step: %41 is a plain A, which the writer leaves unescaped, and 30
  // with 20 makes 50 where 30 with 19 makes 49 and is accepted. The upper-case row swaps six
  // characters for six, so the signature keeps its length and only the case of the letters is
  // wrong.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"two blanks", with(" HUB ", "  HUB ")},
      {"tab", with(" HUB ", "\tHUB ")},
      {"leading zero", with(" 7 ", " 07 ")},
      {"sequence 0", with(" 7 ", " 0 ")},
      {"sign", with(" 7 ", " +7 ")},
      {"name escape in lower case", with("Mary%20Ann", "Mary%2fAnn")},
      {"name byte escaped that needs none", with("Mary%20Ann", "Mary%41nn")},
      {"control byte in name", with("Mary%20Ann", "Mary%0AAnn")},
      {"name too long", with("Mary%20Ann", std::string(17, 'x'))},
      {"count too high", with(" 30 19 ", " 50 19 ")},
      {"counts above the board", with(" 30 19 ", " 30 20 ")},
      {"outcome against the counts", with(" win ", " loss ")},
      {"unknown opponent", with(" computer ", " robot ")},
      {"tag with a dot", with(" HUB ", " H.B ")},
      {"signature in upper case",
       with(signature, signature.substr(0, 10) + "ABCDEF" + signature.substr(16))},
      {"signature short", with(signature, signature.substr(2))},
      {"field missing", with(" computer", "")},
      {"line end inside", good + "\r"},
      {"too long", good + std::string(1024, 'x')},
  };
  // The unchanged line has to parse, or the refusals below would prove nothing about the changes.
  EXPECT_TRUE(league::parseEntryLine(good).entry);
  for (const auto& [what, line] : bad) {
    EXPECT_FALSE(league::parseEntryLine(line).entry) << what << ": " << line;
  }
}

// A tie goes to side 2: in a game between two nodes the caller of side 2 wins it, so
// that entry may say "win" where any other tie is a loss.
TEST(LeagueEntryLine, OnlyAGameAgainstACallerCanBeATieWon) {
  struct TieCase {
    league::OpponentKind opponent;
    league::Outcome outcome;
    bool accepted;
  };
  const std::vector<TieCase> cases = {
      {league::OpponentKind::Caller, league::Outcome::Win, true},
      {league::OpponentKind::Caller, league::Outcome::Loss, true},
      {league::OpponentKind::Computer, league::Outcome::Win, false},
      {league::OpponentKind::Computer, league::Outcome::Loss, true},
      {league::OpponentKind::Sysop, league::Outcome::Win, false},
  };
  for (const TieCase& c : cases) {
    // 24 to 24 is the tie. Opponent and outcome are set before signing, because signedBy makes the
    // line from the entry as it then stands.
    league::LeagueEntry tie = kLeague.plainEntry("HUB", 9, "Alice", 24, 24);
    tie.opponent = c.opponent;
    tie.outcome = c.outcome;
    const std::string line = testing::TestLeague::signedBy(tie, kLeague.key("HUB")).line;
    EXPECT_EQ(league::parseEntryLine(line).entry.has_value(), c.accepted) << line;
  }
  league::LeagueEntry won = kLeague.plainEntry("HUB", 9, "Alice", 30, 19);
  won.opponent = league::OpponentKind::Caller;
  won.outcome = league::Outcome::Loss;
  EXPECT_FALSE(
      league::parseEntryLine(testing::TestLeague::signedBy(won, kLeague.key("HUB")).line).entry)
      << "a game won on the board is no loss, against a caller too";
}

// One configuration text that must be refused, with the place and the wording the parser has to
// report. The field what only names the row in a failure message.
struct ConfigCase {
  const char* what;
  std::string text;
  std::size_t line;      // 0: the file as a whole
  std::string mentions;  // part of the message
};

// A journal's game line: read only in the one form it is written in, and the end of a
// journal tells the games whose records the next recording checks.
TEST(LeagueJournal, GameLinesReadBackOnlyInTheirWrittenForm) {
  // The record is built with an explicit length because it holds zero bytes; without the 5, the
  // string would end after the first byte.
  const league::JournaledGame game{3, std::string("\x1e\0\0\0\x05", 5),
                                   kLeague.entry("HUB", 7, "Alice", 30, 19)};
  const std::string line = league::formatGameLine(game);
  // The parts are the entry's sequence 7, the record number 3, the five record bytes as ten
  // lower-case hex digits, and the entry's own line.
  EXPECT_EQ(line, "game 7 3 1e00000005 " + game.entry.line);
  const std::optional<league::JournaledGame> read = league::parseGameLine(line);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->recordNumber, 3);
  EXPECT_EQ(read->record, game.record);
  EXPECT_EQ(read->entry.entry, game.entry.entry);
  const std::string entry = " " + game.entry.line;
  // In the first line the sequence 8 contradicts the 7 inside the entry. The record number is
  // tried at 0, with a leading zero and at 32768, one above the largest signed 16-bit value. The
  // record is tried in upper case, with nine digits, which leave half a byte, and with 130 digits,
  // an even count, so that its length is what is wrong.
  for (const std::string& bad : {"game 8 3 1e00000005" + entry, "game 7 0 1e00000005" + entry,
                                 "game 7 03 1e00000005" + entry, "game 7 32768 1e00000005" + entry,
                                 "game 7 3 1E00000005" + entry, "game 7 3 1e0000000" + entry,
                                 "game 7 3 " + std::string(130, '0') + entry,
                                 "game 7 3  1e00000005" + entry, "Game 7 3 1e00000005" + entry}) {
    EXPECT_FALSE(league::parseGameLine(bad)) << bad;
  }
}

// Builds a journal of nine games, then adds a played line and a cut-off line to see what the tail
// makes of each.
TEST(LeagueJournal, TheTailHoldsTheGamesSinceTheScoreFilesLastFlush) {
  // Record number and record are the same in every line, since only the sequences matter here.
  const auto gameLine = [](std::uint64_t sequence) {
    return league::formatGameLine({1, "\x01", kLeague.entry("HUB", sequence)}) + "\n";
  };
  std::string journal = std::string(league::kJournalHeader) + "\n";
  for (std::uint64_t sequence = 1; sequence <= 9; ++sequence) journal += gameLine(sequence);
  league::JournalTail tail = league::readJournalTail(journal, true);
  // The last sequence is that of the whole journal, while the list of games holds only 8 and 9.
  EXPECT_EQ(tail.lastSequence, 9u);
  ASSERT_EQ(tail.games.size(), 2u) << "the score file was flushed before game 8";
  EXPECT_EQ(tail.games[0].entry.entry.sequence, 8u);
  EXPECT_EQ(tail.games[1].entry.entry.sequence, 9u);
  // An older journal's game without its "done" is pending until a later game.
  const std::string played = league::formatPlayedLine({5, false, kLeague.entry("HUB", 10)}) + "\n";
  EXPECT_TRUE(league::readJournalTail(journal + played, true).pending);
  // The last piece has no line end, as when writing stopped midway. Game 11 before it is whole and
  // settles the pending game 10.
  tail = league::readJournalTail(journal + played + gameLine(11) + "game 12 1 0", true);
  EXPECT_FALSE(tail.pending);
  EXPECT_EQ(tail.lastSequence, 12u) << "a cut-off line's number is not used again";
  EXPECT_EQ(tail.tornLine, "game 12 1 0");
  // These are 8, 9 and 11. Game 10 has only a played line, so it is not among the games with a
  // record to check.
  ASSERT_EQ(tail.games.size(), 3u);
  EXPECT_EQ(tail.games.back().entry.entry.sequence, 11u);
  // Reading the whole text gives nine games, the played game 10 and game 11: the entry of a played
  // line counts although no "done" follows it.
  EXPECT_EQ(league::readJournalText(journal + played + gameLine(11)).entries.size(), 11u);
}

TEST(LeagueConfigFile, EveryMistakeIsNamedWithItsLine) {
  const std::string hubKey = league::toHex(kLeague.key("HUB").publicKey());
  const std::string nodeKey = league::toHex(kLeague.key("NODE1").publicKey());
  const std::string head = "league L1\nboard-tag HUB\n";
  // A board line without "from" signs from sequence 1, which is why two plain HUB lines collide
  // there. A key may stand on the roster once only, whether it is repeated for another board or
  // for the same board with a later start. The overlong line is also a second league line, yet its
  // length is what must be reported.
  const std::vector<ConfigCase> cases = {
      {"no league", "board-tag HUB\nboard HUB " + hubKey + "\n", 0, "no league line"},
      {"no tag", "league L1\nboard HUB " + hubKey + "\n", 0, "no board-tag"},
      {"own board off the roster", head + "board NODE1 " + nodeKey + "\n", 0, "not on the roster"},
      {"bad tag", head + "board NODE/1 " + nodeKey + "\n", 3, "board tag"},
      {"tag too long", head + "board " + std::string(17, 'N') + " " + nodeKey + "\n", 3, "1 to 16"},
      {"key too short", head + "board NODE1 " + nodeKey.substr(1) + "\n", 3, "64 lower-case hex"},
      {"key not hex", head + "board NODE1 " + std::string(64, 'g') + "\n", 3, "64 lower-case hex"},
      {"two keys for one range", head + "board HUB " + hubKey + "\nboard HUB " + nodeKey + "\n", 4,
       "two keys that sign from sequence 1"},
      {"two keys from one sequence",
       head + "board HUB " + hubKey + "\nboard NODE1 " + nodeKey + " from 9\nboard NODE1 " +
           league::toHex(testing::TestLeague::outsiderKey().publicKey()) + " from 9\n",
       5, "two keys that sign from sequence 9"},
      {"key twice", head + "board HUB " + hubKey + "\nboard NODE1 " + hubKey + "\n", 4,
       "on the roster already"},
      {"key twice for one board",
       head + "board HUB " + hubKey + "\nboard HUB " + hubKey + " from 5\n", 4,
       "on the roster already"},
      {"range from zero", head + "board HUB " + hubKey + " from 0\n", 3, "whole number from 1"},
      {"range with a leading zero", head + "board HUB " + hubKey + " from 05\n", 3, "whole number"},
      {"range misspelt", head + "board HUB " + hubKey + " since 5\n", 3, "[from SEQUENCE]"},
      {"league twice", head + "league L2\n", 3, "league given twice"},
      {"league name", "league L 1\n", 1, "a setting is"},
      {"league name charset", "league L/1\n", 1, "league name"},
      {"unknown setting", head + "colour blue\n", 3, "unknown setting"},
      {"control byte", head + "board HUB\x1b[2J " + hubKey + "\n", 3, "control"},
      {"line too long", head + "# fine\nleague " + std::string(2000, 'x') + "\n", 4, "too long"},
      {"key path with blank", head + "secret-key my key\n", 3, "a setting is"},
  };
  for (const ConfigCase& c : cases) {
    league::ParsedConfig parsed = league::parseLeagueConfig(c.text);
    EXPECT_FALSE(parsed.config) << c.what;
    EXPECT_EQ(parsed.line, c.line) << c.what << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << c.what << ": " << parsed.error;
  }
}

TEST(LeagueConfigFile, ACoordinatorsFileWithCommentsAndCrLfIsRead) {
  std::string text =
      kLeague.configText("NODE1") + "secret-key /srv/bbs/keys/node1.key\r\n\r\n# end\r\n";
  league::ParsedConfig parsed = league::parseLeagueConfig(text);
  ASSERT_TRUE(parsed.config) << parsed.error;
  EXPECT_EQ(parsed.config->league, "TESTLEAGUE");
  EXPECT_EQ(parsed.config->boardTag, "NODE1");
  // The comparison is exact, so a carriage return left over from the CR LF would show up here as
  // part of the path.
  EXPECT_EQ(parsed.config->keyFile, "/srv/bbs/keys/node1.key");
  EXPECT_EQ(parsed.config->roster, kLeague.config("NODE1").roster);
}

// The forms a sysop's editor or another system leaves: a byte-order mark, tabs between
// and around the words, blanks at a line's end, CR LF.
TEST(LeagueConfigFile, EditorsBlanksTabsAndAByteOrderMarkAreRead) {
  const std::string hubKey = league::toHex(kLeague.key("HUB").publicKey());
  const std::string nodeKey = league::toHex(kLeague.key("NODE1").publicKey());
  const std::string nextKey = league::toHex(testing::TestLeague::nextKeyOf(1).publicKey());
  // NODE1 gets two keys: one without "from", and the next one from 1024. Tabs, doubled blanks and
  // trailing blanks are spread over the lines, and the last two lines hold nothing but blanks.
  const std::string text =
      "\xEF\xBB\xBFleague\tL1  \r\n  board-tag NODE1\t\n\t# note\n"
      "board  HUB\t" +
      hubKey + " \nboard NODE1 " + nodeKey + "\nboard NODE1 " + nextKey + " from 1024   \n \t \n";
  league::ParsedConfig parsed = league::parseLeagueConfig(text);
  ASSERT_TRUE(parsed.config) << parsed.line << ": " << parsed.error;
  EXPECT_EQ(parsed.config->league, "L1");
  EXPECT_EQ(parsed.config->boardTag, "NODE1");
  const league::Roster& roster = parsed.config->roster;
  ASSERT_EQ(roster.at("NODE1").size(), 2u);
  // Each key signs its own range, and the last one from its first sequence on.
  const struct {
    std::uint64_t sequence;
    std::string key;
  } ranges[] = {
      {1, nodeKey}, {1023, nodeKey}, {1024, nextKey}, {league::kLargestSequence, nextKey}};
  // The file says only where a key starts; its range ends just before the next key of that board
  // starts. So 1023 still belongs to the first key, 1024 to the next one, and so does the largest
  // sequence.
  for (const auto& range : ranges) {
    const league::RosterKey* key = league::keyFor(roster, "NODE1", range.sequence);
    ASSERT_NE(key, nullptr) << range.sequence;
    EXPECT_EQ(league::toHex(key->publicKey), range.key) << range.sequence;
  }
  // A board that is not on the roster gives a null pointer, which callers have to test for before
  // they use the key.
  EXPECT_EQ(league::keyFor(roster, "NODE2", 1), nullptr);
  // The roster is written back in one plain form whatever blanks were read: single blanks, HUB
  // before NODE1, and no "from" for a key that signs from sequence 1.
  EXPECT_EQ(league::rosterText(roster), "board HUB " + hubKey + "\nboard NODE1 " + nodeKey +
                                            "\nboard NODE1 " + nextKey + " from 1024\n");
  // A BOM anywhere but at the start is no blank.
  EXPECT_FALSE(league::parseLeagueConfig("league L1\n\xEF\xBB\xBF" + text).config);
}

// The two refused texts are a key file that lost its last three characters and a roster line,
// which carries only a public key.
TEST(LeagueSecretKeyFile, ReadsBackTheKeyAndNothingElse) {
  const std::string text = league::formatSecretKeyFile(kLeague.key("HUB"));
  std::optional<league::SigningKey> key = league::parseSecretKeyFile(text);
  ASSERT_TRUE(key);
  // The public key belongs to the secret one, so equal public keys show that the same secret key
  // was read back.
  EXPECT_EQ(key->publicKey(), kLeague.key("HUB").publicKey());
  EXPECT_FALSE(league::parseSecretKeyFile(text.substr(0, text.size() - 3)));
  EXPECT_FALSE(league::parseSecretKeyFile("board HUB " + league::toHex(key->publicKey())));
}

}  // namespace
}  // namespace gax
