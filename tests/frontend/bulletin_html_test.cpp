// The web page of scores: the fixture's page byte for byte, every name and the title
// shown as text whatever they hold, and the league's table after the scores.

#include "frontend/bulletin_html.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "frontend/bulletin_command.h"
#include "frontend/command_line.h"
#include "platform/text/cp437.h"
#include "platform/text/printable_text.h"
#include "scores/score_record.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(GAX_TEST_FIXTURES) / "bulletin";

// The tags the page is made of: any other '<' in it would be a name or title let loose.
const std::set<std::string> kPageTags = {"!DOCTYPE", "html", "head", "meta", "title", "style",
                                         "body",     "main", "h1",   "h2",   "table", "thead",
                                         "tbody",    "tr",   "th",   "td",   "p"};

// Every tag that opens or closes in `html`, by name.
std::vector<std::string> tagNames(const std::string& html) {
  std::vector<std::string> names;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    std::size_t begin = at + 1;
    if (begin < html.size() && html[begin] == '/') ++begin;
    const std::size_t end = html.find_first_of(" >", begin);
    names.push_back(html.substr(begin, end - begin));
  }
  return names;
}

scores::ScoreRecord record(std::int32_t highScore, std::string name) {
  scores::ScoreRecord r;
  r.highScore = highScore;
  r.userNumber = 1;
  r.gamesPlayed = 1;
  r.handle = scores::makeHandle(name);
  return r;
}

TEST(HtmlBulletin, TheFixturesPageByteForByte) {
  testing::TempDirectory door;
  fs::copy_file(kFixtures / "gaxscore.dat", door.path() / "gaxscore.dat");
  const frontend::BulletinRun run =
      frontend::runBulletinCommand(frontend::parseCommandLine({"--bulletin=HTML"}), door.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, testing::fileContents(kFixtures / "gaxtop.html"));
}

TEST(HtmlBulletin, NamesAndTheTitleAreShownAsTextWhateverTheyHold) {
  struct Case {
    std::string text;  // code page 437, as the score file and the title hold it
    std::string shown;
  } cases[] = {
      {"<script>x", "&lt;script&gt;x"},
      {"\"><img src=x>", "&quot;&gt;&lt;img src=x&gt;"},
      {"a&amp;b", "a&amp;amp;b"},
      {"it's", "it&#39;s"},
      {"\x1b[2J\x07", "?[2J?"},
      {"\x8e\xb0\xdb", "\xc3\x84\xe2\x96\x91\xe2\x96\x88"},  // Ä ░ █
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const frontend::BulletinData data{c.text, {record(30, c.text)}};
    const std::string html = frontend::renderHtmlBulletin(data);
    for (const std::string& tag : tagNames(html)) EXPECT_TRUE(kPageTags.count(tag)) << tag;
    EXPECT_NE(html.find("<title>" + c.shown + "</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h1>" + c.shown + "</h1>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"name\">" + c.shown + "</td>"), std::string::npos);
  }
}

// Each row is written from a table of every byte's shown text: each byte in a name, and
// names cut at 16 bytes, padded, blank and full, must be each row the page has always
// had, the name as the scoreboard keeps it, made printable, in UTF-8, escaped.
TEST(HtmlBulletin, EveryByteOfANameIsShownAsTheRowsHaveAlwaysShownIt) {
  std::vector<std::string> names{"Seventeen letters", "Padded  ", std::string(16, ' '), "",
                                 "Sixteen letters!"};
  for (int byte = 0; byte < 256; ++byte)
    names.push_back("a" + std::string(1, static_cast<char>(byte)) + "z");
  std::vector<scores::ScoreRecord> records;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Ranked in file order: each a lower high score than the one before.
    records.push_back(
        {static_cast<std::int32_t>(1000 - i), static_cast<std::int32_t>(i) - 7, 2, names[i]});
  }
  const std::string html = frontend::renderHtmlBulletin({"T", records});
  std::size_t from = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const scores::ScoreRecord& r = records[i];
    const std::string name = frontend::escapedHtml(platform::text::utf8FromCp437Text(
        platform::text::printableText(scores::storedName(r.handle))));
    const std::string row = "<tr><td class=\"rank\">" + std::to_string(i + 1) +
                            ".</td><td class=\"name\">" + name + "</td><td class=\"number user\">" +
                            std::to_string(r.userNumber) + "</td><td class=\"number\">" +
                            std::to_string(r.highScore) + "</td><td class=\"number\">" +
                            std::to_string(r.gamesPlayed) + "</td></tr>\n";
    const std::size_t at = html.find(row, from);
    ASSERT_EQ(at, from == 0 ? html.find("<tr><td class=\"rank\">") : from)
        << ::testing::PrintToString(names[i]) << "\n"
        << row;
    from = at + row.size();
  }
}

TEST(HtmlBulletin, EveryCallerInRankOrderAndTheLeaguesTableAfter) {
  std::vector<scores::ScoreRecord> records;
  for (int i = 0; i < 25; ++i) records.push_back(record(i, "Caller " + std::to_string(i)));
  league::LeagueStanding standing{"FUN", {{"HUB", "Ann", 3, 2, 30}, {"NODE1", "Bob", 1, 0, 12}}};
  const std::string html = frontend::renderHtmlBulletin({"T", records, standing});
  // More callers than the text forms list, the best first.
  const std::size_t best = html.find(">Caller 24<");
  const std::size_t last = html.find(">Caller 0<");
  ASSERT_NE(best, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(best, last);
  EXPECT_NE(html.find("<p class=\"count\">25 callers, by high score"), std::string::npos);

  const std::size_t league = html.find("<h2>GAX League FUN</h2>");
  ASSERT_NE(league, std::string::npos);
  EXPECT_GT(league, last);
  EXPECT_NE(html.find("<tr><td class=\"rank\">1.</td><td class=\"board\">HUB</td>"
                      "<td class=\"name\">Ann</td><td class=\"number\">3</td>"
                      "<td class=\"number\">2</td><td class=\"number\">30</td></tr>",
                      league),
            std::string::npos)
      << html.substr(league);

  const std::string alone = frontend::renderHtmlBulletin({"T", {}});
  EXPECT_EQ(alone.find("<h2>"), std::string::npos) << "a league table on a board in none";
  EXPECT_NE(alone.find("No games recorded yet."), std::string::npos);
}

}  // namespace
}  // namespace gax
