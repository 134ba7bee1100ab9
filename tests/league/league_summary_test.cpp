// What boards tell each other: the summary in a version 2 packet, the packet's lines as
// carriers leave them, and the fields an entry may carry besides those of version 1.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "doubles/test_league.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_peers.h"
#include "league/league_summary.h"
#include "league/league_table.h"

namespace gax {
namespace {

using league::EntryLine;

// Builds entries signed by a league of three test boards, sums up what a board holds, signs that
// summary, writes it as text and parses it again. Form and origin are judged in separate steps:
// parsePacket sees the text alone, and whySummaryRefused then holds the summary against a board's
// configuration. A packet can therefore read well while its summary is refused. The tests share
// nothing but this constant league, so they can run in any order.
const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});

// Keeps the order of `sequences`, so callers list them ascending where a summary or packet is made
// from the result without sorting it first.
std::vector<EntryLine> entriesOf(const std::string& board, const std::vector<int>& sequences) {
  std::vector<EntryLine> entries;
  for (int sequence : sequences) entries.push_back(kLeague.entry(board, sequence));
  return entries;
}

// The key need not belong to `from`, which is how the tests below make forged summaries and those
// of strangers.
league::SignedSummary signedSummary(const std::string& from, const std::vector<EntryLine>& held,
                                    const league::SigningKey& key) {
  league::SignedSummary summary{from, 1'700'000'000, league::summaryOf(held), {}};
  // Signing comes last, once sender, time and boards are in place: a change to the boards after
  // this makes the signature fail.
  league::signSummary(summary, key);
  return summary;
}

TEST(LeagueSummary, SaysUpToWhereEveryEntryIsHeldAndWhatIsHeldPastTheGap) {
  // HUB holds 1 to 3 without a break, so its line starts with 3 and then names 5 and 7. NODE1
  // lacks 1, so its unbroken run ends at 0 and both its sequences stand past the gap.
  std::vector<EntryLine> held = entriesOf("HUB", {1, 2, 3, 5, 7});
  for (EntryLine& entry : entriesOf("NODE1", {2, 3})) held.push_back(std::move(entry));
  // Two entries for one sequence (a board that signed twice) hold that sequence once.
  held.push_back(kLeague.entry("HUB", 2, "Bob"));
  // The second HUB 2 was appended after NODE1's entries, so the list has to be sorted again before
  // it is summed up.
  league::putInSetOrder(held);
  const league::Summary summary = league::summaryOf(held);
  EXPECT_EQ(league::formatHaveLines(summary),
            (std::vector<std::string>{"have HUB 3 5 7", "have NODE1 0 2 3"}));
  // These probe both sides of each edge: 4 and 6 lie in HUB's gaps, 8 lies beyond what it holds,
  // NODE1 1 lies before its first entry, and NODE2 has no entry at all.
  const struct {
    const char* board;
    std::uint64_t sequence;
    bool covered;
  } cases[] = {{"HUB", 1, true},    {"HUB", 3, true},   {"HUB", 4, false},
               {"HUB", 5, true},    {"HUB", 6, false},  {"HUB", 8, false},
               {"NODE1", 1, false}, {"NODE1", 3, true}, {"NODE2", 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(league::covers(summary, c.board, c.sequence), c.covered)
        << c.board << " " << c.sequence;
  }
}

TEST(LeagueSummary, StaysWithinItsBoundsWhateverIsHeld) {
  std::vector<EntryLine> held;
  // Even sequences from 2 on leave 1 missing and no two adjacent, so the unbroken run stays at 0
  // and each entry needs a place of its own past the gap.
  for (int sequence = 2; sequence < 2 + 2 * static_cast<int>(league::kMostPastGapPerBoard);
       sequence += 2) {
    held.push_back(kLeague.entry("NODE2", sequence));
  }
  league::putInSetOrder(held);
  const league::Summary summary = league::summaryOf(held);
  // What does not fit is sent again, which costs bytes and nothing else.
  EXPECT_EQ(summary.boards.at("NODE2").pastGap.size(), league::kMostPastGapPerBoard);
  league::Summary read;
  // Each line is read into the same summary, and a result that tests false means the line was
  // taken.
  for (const std::string& line : league::formatHaveLines(summary)) {
    EXPECT_FALSE(league::readHaveLine(line, read)) << line;
  }
  EXPECT_EQ(read, summary);
}

TEST(LeagueSummaryPacket, ReadsBackWithItsSummaryAndEntries) {
  std::vector<EntryLine> held = entriesOf("NODE1", {1, 2, 4});
  const league::SignedSummary summary = signedSummary("NODE1", held, kLeague.key("NODE1"));
  const std::string text = league::formatSummaryPacket(summary, held);
  league::ParsedPacket parsed = league::parsePacket(text);
  ASSERT_TRUE(parsed.entries) << parsed.line << ": " << parsed.error;
  ASSERT_TRUE(parsed.summary);
  EXPECT_EQ(*parsed.summary, summary);
  ASSERT_EQ(parsed.entries->size(), 3u);
  EXPECT_EQ(parsed.entries->back().line, held.back().line);
  EXPECT_FALSE(league::whySummaryRefused(*parsed.summary, kLeague.config("HUB")));
  // The size must be foreseeable before a packet is written: the summary's overhead plus at most
  // 300 bytes an entry, so 900 for these three.
  EXPECT_LE(text.size(), league::summaryPacketOverhead(summary) + held.size() * 300);
}

// A carrier in text mode, or a sysop's editor, ends the lines in CR LF; the signatures
// cover the lines' text, not their ends.
TEST(LeagueSummaryPacket, CrLfLineEndsReadAsLf) {
  std::vector<EntryLine> held = entriesOf("NODE1", {1, 2});
  // The first text is a version 1 packet without a summary, the second a version 2 packet with
  // one. That is why the summary check below is conditional.
  for (const std::string& lf :
       {league::formatPacket(held),
        league::formatSummaryPacket(signedSummary("NODE1", held, kLeague.key("NODE1")), held)}) {
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    league::ParsedPacket parsed = league::parsePacket(crlf);
    ASSERT_TRUE(parsed.entries) << parsed.error;
    std::vector<EntryLine> known;
    // Merging into an empty list has to add both entries and reject none, which shows that the
    // signatures still hold once the carriage returns are gone.
    league::MergeReport report =
        league::mergeEntries(known, std::move(*parsed.entries), kLeague.config("HUB"));
    EXPECT_EQ(report.added, 2u);
    EXPECT_TRUE(report.rejected.empty());
    if (parsed.summary) {
      EXPECT_FALSE(league::whySummaryRefused(*parsed.summary, kLeague.config("HUB")));
    }
  }
}

TEST(LeagueSummaryPacket, AKindOfLineOfALaterVersionIsSkippedButCounted) {
  std::vector<EntryLine> held = entriesOf("NODE1", {1});
  std::string text =
      league::formatSummaryPacket(signedSummary("NODE1", held, kLeague.key("NODE1")), held);
  const std::size_t end = text.rfind("end ");
  // In version 2 the end line counts the lines between the header and itself: from, have,
  // summary-signature, entry and the unknown one make 5.
  std::string later = text.substr(0, end) + "rating of-a-later-kind 1 2 3\nend 5\n";
  league::ParsedPacket parsed = league::parsePacket(later);
  ASSERT_TRUE(parsed.entries) << parsed.error;
  EXPECT_EQ(parsed.skippedLines, 1u);
  EXPECT_EQ(parsed.entries->size(), 1u);
  // The count still shows a packet cut short, and version 1 knows no other kinds.
  EXPECT_FALSE(league::parsePacket(text.substr(0, end) + "rating x\nend 4\n").entries);
  EXPECT_FALSE(league::parsePacket(league::formatPacket(held) + "").summary);
  std::string v1 = league::formatPacket(held);
  // Version 1 counts entries, so "end 1" is right for the one entry here and the unknown line is
  // what gets the packet refused.
  EXPECT_FALSE(league::parsePacket(v1.substr(0, v1.rfind("end ")) + "rating x\nend 1\n").entries);
}

TEST(LeagueSummaryPacket, BadSummariesAreNoPacket) {
  const std::string entry = kLeague.entry("NODE1", 1).line;
  // A filler of the right form is enough, since parsePacket is given no key to check it with.
  const std::string signature = "summary-signature " + std::string(128, 'a');
  // `lines` is the number the end line claims. The from line, the signature and the entry make 3,
  // so a text with one have line needs 4 and one with two needs 5.
  auto packet = [&](const std::string& summaryLines, std::size_t lines) {
    return "GAX-LEAGUE 2\nfrom NODE1 1700000000\n" + summaryLines + signature + "\n" + entry +
           "\nend " + std::to_string(lines) + "\n";
  };
  const struct {
    const char* what;
    std::string text;
    // Part of the expected error text. It ties each refusal to its own cause, so that a case
    // cannot pass because of some other mistake in its packet.
    const char* mentions;
  } cases[] = {
      {"board twice", packet("have HUB 3\nhave HUB 4\n", 5), "twice"},
      {"past the gap out of order", packet("have HUB 3 9 7\n", 4), "out of order"},
      {"past the gap inside the run", packet("have HUB 3 4\n", 4), "out of order"},
      {"sequence not a number", packet("have HUB x\n", 4), "bad sequence"},
      {"bad tag", packet("have HU/B 1\n", 4), "bad board tag"},
      {"too many past the gap",
       packet(
           "have HUB 0" +
               [] {
                 std::string past;
                 // The loop runs once more than the limit allows. Its numbers ascend from 2 with 1
                 // missing, so order and gap are in form and the count is the one thing wrong.
                 for (std::size_t i = 0; i <= league::kMostPastGapPerBoard; ++i)
                   past += " " + std::to_string(i + 2);
                 return past;
               }() +
               "\n",
           4),
       "too many"},
      {"no signature", "GAX-LEAGUE 2\nfrom NODE1 1700000000\nhave HUB 1\n" + entry + "\nend 3\n",
       "no summary-signature"},
      {"no from line", "GAX-LEAGUE 2\nhave HUB 1\n" + signature + "\nend 2\n", "from TAG TIME"},
      {"end counts entries, as in version 1", packet("have HUB 1\n", 1), "does not count"},
  };
  for (const auto& c : cases) {
    league::ParsedPacket parsed = league::parsePacket(c.text);
    EXPECT_FALSE(parsed.entries) << c.what;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << c.what << ": " << parsed.error;
  }
}

TEST(LeagueSummaryPacket, ASummaryIsKeptOnlyFromABoardOfTheRosterThatSignedIt) {
  const std::vector<EntryLine> held = entriesOf("NODE1", {1});
  const league::LeagueConfig config = kLeague.config("HUB");
  // The name is on the roster but the key is not its own; the next one has a name the roster
  // lacks. The two must be refused for different reasons.
  league::SignedSummary forged = signedSummary("NODE1", held, testing::TestLeague::outsiderKey());
  league::SignedSummary stranger = signedSummary("NODE9", held, testing::TestLeague::outsiderKey());
  league::SignedSummary changed = signedSummary("NODE1", held, kLeague.key("NODE1"));
  changed.summary.boards["HUB"].upTo = 1000;  // claims more after it was signed
  for (const auto& [what, summary, mentions] :
       {std::tuple{"another key", forged, "none of its keys"},
        std::tuple{"off the roster", stranger, "not on the roster"},
        std::tuple{"changed after signing", changed, "none of its keys"}}) {
    std::optional<std::string> why = league::whySummaryRefused(summary, config);
    ASSERT_TRUE(why) << what;
    EXPECT_NE(why->find(mentions), std::string::npos) << what << ": " << *why;
  }
  // A board's next key, once the roster names it, signs its summaries too.
  const testing::TestLeague rotated = kLeague.withNextKey("NODE1", 50);
  EXPECT_FALSE(league::whySummaryRefused(
      signedSummary("NODE1", held, testing::TestLeague::nextKeyOf(1)), rotated.config("HUB")));
}

TEST(LeaguePeerSummaries, ReadBackAsTheyWereKept) {
  league::PeerSummaries peers;
  // A peer's summary speaks of what that peer holds, here HUB's games. The one after it holds
  // nothing and must be kept too.
  peers["NODE1"] = signedSummary("NODE1", entriesOf("HUB", {1, 2, 5}), kLeague.key("NODE1"));
  peers["NODE2"] = signedSummary("NODE2", {}, kLeague.key("NODE2"));
  const std::string text = league::formatPeerSummaries(peers);
  std::optional<league::PeerSummaries> read = league::parsePeerSummaries(text);
  ASSERT_TRUE(read) << text;
  EXPECT_EQ(*read, peers);
  // Text that lost its last four bytes is refused whole instead of giving the peers read so far,
  // and so is a league packet in its place.
  EXPECT_FALSE(league::parsePeerSummaries(text.substr(0, text.size() - 4)));
  EXPECT_FALSE(league::parsePeerSummaries("GAX-LEAGUE 1\nend 0\n"));
}

TEST(LeagueEntryFields, AHomeBoardAndFieldsOfLaterVersionsAreSignedAndKept) {
  // The extra fields are set before signedBy, so they are in the entry when it is signed.
  league::LeagueEntry visitor = kLeague.plainEntry("HUB", 4, "alice");
  visitor.homeBoard = "NODE2";
  visitor.otherFields = {"zone=2"};
  const EntryLine signedVisitor = testing::TestLeague::signedBy(visitor, kLeague.key("HUB"));
  EXPECT_NE(signedVisitor.line.find(" computer home=NODE2 zone=2 "), std::string::npos)
      << signedVisitor.line;
  league::ParsedEntry read = league::parseEntryLine(signedVisitor.line);
  ASSERT_TRUE(read.entry) << read.error;
  EXPECT_EQ(*read.entry, signedVisitor.entry);
  EXPECT_TRUE(league::hasValidSignature(*read.entry, kLeague.key("HUB").publicKey()));
  // The visitor counts for the board it comes from.
  std::vector<league::LeagueRow> table = league::leagueTable({signedVisitor});
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.front().board, "NODE2");

  const std::string good = signedVisitor.line;
  // Swaps the first match of `from` in the good line. `from` must occur there, because replace
  // throws when find gives npos.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  // Each line breaks one rule of the extra fields: home comes before zone, a name stands once,
  // names are lower case and not empty, values are not empty, and home differs from the recording
  // board, HUB. The parser gets no key, so the stale signature is not what refuses them.
  for (const auto& [what, line] : std::vector<std::pair<const char*, std::string>>{
           {"out of order", with("home=NODE2 zone=2", "zone=2 home=NODE2")},
           {"a name twice", with("zone=2", "home=NODE1")},
           {"home is the recording board", with("home=NODE2", "home=HUB")},
           {"no value", with("zone=2", "zone=")},
           {"upper case name", with("zone=2", "Zone=2")},
           {"no name", with("zone=2", "=2")},
       }) {
    EXPECT_FALSE(league::parseEntryLine(line).entry) << what << ": " << line;
  }
}

}  // namespace
}  // namespace gax
