#include "frontend/bulletin_html.h"

#include <cstddef>
#include <memory>
#include <vector>

#include "door/drop_text.h"
#include "frontend/bulletin_shown_name.h"
#include "platform/text/cp437.h"
#include "platform/text/printable_text.h"

namespace gax::frontend {

namespace {

// An estimate of a row of the score table, for the page made whole: room taken at
// once, so that the text grows only once.
constexpr std::size_t kHtmlRowBytes = 160;

// The ANSI bulletin's colours, as a PC's text mode shows them: the title bright
// yellow, rules, ranks and the count cyan, headings bright white, names bright green,
// numbers white, all on black.
constexpr std::string_view kStyle =
    "html{background:#000000;color:#aaaaaa}"
    "body{margin:0 auto;padding:1em .5em;max-width:48em;"
    "font-family:\"DejaVu Sans Mono\",Menlo,Consolas,monospace;font-size:1rem}"
    "h1,h2{color:#ffff55;text-align:center;font-size:1.4em;margin:.4em 0;"
    "overflow-wrap:anywhere}"
    "h2{font-size:1.2em;margin-top:1.5em}"
    "table{width:100%;border-collapse:collapse;border-top:3px double #00aaaa;"
    "border-bottom:1px solid #00aaaa}"
    "th{text-align:left;border-bottom:1px solid #00aaaa;padding:.2em .4em}"
    "th[scope]{color:#ffffff}"
    "td{padding:.15em .4em}"
    ".rank{color:#00aaaa;text-align:right;width:3em}"
    ".name{color:#55ff55;overflow-wrap:anywhere}"
    ".number{color:#aaaaaa;text-align:right}"
    ".count{color:#00aaaa;text-align:center}"
    "@media (max-width:30em){body{font-size:.9rem}.user{display:none}}";

// Code page 437 text from the door's files, shown: control bytes as '?', in UTF-8,
// escaped.
std::string shown(std::string_view cp437) {
  return escapedHtml(platform::text::utf8FromCp437Text(platform::text::printableText(cp437)));
}

std::string cell(std::string_view cssClass, const std::string& text) {
  return "<td class=\"" + std::string(cssClass) + "\">" + text + "</td>";
}

std::string headings(const std::vector<std::pair<std::string_view, std::string_view>>& columns) {
  std::string row = "<thead><tr>";
  for (const auto& [cssClass, name] : columns) {
    row +=
        "<th scope=\"col\" class=\"" + std::string(cssClass) + "\">" + std::string(name) + "</th>";
  }
  return row + "</tr></thead>\n";
}

std::string callersText(std::size_t count, std::string_view order, std::string_view none) {
  if (count == 0) return std::string(none);
  return (count == 1 ? std::string("1 caller") : std::to_string(count) + " callers") +
         std::string(order);
}

// Each byte of a name as the page shows it, escaped.
// Built on the heap at first use: a node that never writes a bulletin keeps the
// table's kilobytes out of its memory altogether.
const ShownByteTable& shownBytes() {
  static const std::unique_ptr<const ShownByteTable> table =
      std::make_unique<const ShownByteTable>(shownByteTable(escapedHtml));
  return *table;
}

// Room for one row of the score table, well above the most it takes: its cells' tags
// (about 140 bytes), four numbers and a name.
constexpr std::size_t kLongestScoreRow = 512;

// The rows of every caller (five megabytes for a full score file) are written straight
// into the output, each from the same few pieces.
void writeScoreRows(BlockOutput& out, const std::vector<scores::ScoreRecord>& records) {
  const ShownByteTable& shown = shownBytes();
  std::size_t rank = 0;
  for (const std::size_t index : rankedRecordIndexes(records)) {
    const scores::ScoreRecord& record = records[index];
    char* at = out.room(kLongestScoreRow);
    at = writeLiteral(at, "<tr><td class=\"rank\">");
    at = writeNumber(at, ++rank);
    at = writeLiteral(at, ".</td><td class=\"name\">");
    at = writeShownName(at, record.handle, shown);
    at = writeLiteral(at, "</td><td class=\"number user\">");
    at = writeNumber(at, record.userNumber);
    at = writeLiteral(at, "</td><td class=\"number\">");
    at = writeNumber(at, record.highScore);
    at = writeLiteral(at, "</td><td class=\"number\">");
    at = writeNumber(at, record.gamesPlayed);
    at = writeLiteral(at, "</td></tr>\n");
    out.wrote(at);
  }
}

void writeScoreTable(BlockOutput& out, const BulletinData& data) {
  out.put("<table class=\"scores\">\n");
  out.put(headings({{"rank", "Rank"},
                    {"name", "Handle"},
                    {"number user", "User"},
                    {"number", "High Score"},
                    {"number", "Games"}}));
  out.put("<tbody>\n");
  writeScoreRows(out, data.records);
  out.put("</tbody>\n</table>\n");
  out.put("<p class=\"count\">" +
          callersText(data.records.size(), ", by high score, then fewest games.",
                      "No games recorded yet.") +
          "</p>\n");
}

std::string leagueTable(const league::LeagueStanding& standing) {
  std::string html = "<h2>" + shown(leagueBulletinTitle(standing)) + "</h2>\n";
  html += "<table class=\"league\">\n";
  html += headings({{"rank", "Rank"},
                    {"board", "Board"},
                    {"name", "Caller"},
                    {"number", "Games"},
                    {"number", "Wins"},
                    {"number", "Best"}});
  html += "<tbody>\n";
  std::size_t rank = 0;
  for (const league::LeagueRow& row : standing.rows) {
    html += "<tr>" + cell("rank", std::to_string(++rank) + ".") + cell("board", shown(row.board)) +
            cell("name", shown(scores::storedName(row.callerName))) +
            cell("number", std::to_string(row.games)) + cell("number", std::to_string(row.wins)) +
            cell("number", std::to_string(row.bestCount)) + "</tr>\n";
  }
  html += "</tbody>\n</table>\n";
  html += "<p class=\"count\">" +
          callersText(standing.rows.size(), ", by wins, then best count, then fewest games.",
                      "No league games known yet.") +
          "</p>\n";
  return html;
}

}  // namespace

std::string escapedHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool writeHtmlBulletin(const BulletinData& data, const BulletinSink& sink) {
  BlockOutput out(sink);
  const std::string title = shown(data.title);
  out.put(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      // Nothing in the page may run or load, whatever a name holds.
      "<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      title +
      "</title>\n"
      "<style>" +
      std::string(kStyle) +
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n"
      "<h1>" +
      title + "</h1>\n");
  writeScoreTable(out, data);
  if (data.league) out.put(leagueTable(*data.league));
  out.put("</main>\n</body>\n</html>\n");
  return out.finish();
}

std::string renderHtmlBulletin(const BulletinData& data) {
  std::string html;
  html.reserve(kHtmlRowBytes * (data.records.size() + 1));
  writeHtmlBulletin(data, [&html](std::string_view block) {
    html.append(block);
    return true;
  });
  return html;
}

}  // namespace gax::frontend
