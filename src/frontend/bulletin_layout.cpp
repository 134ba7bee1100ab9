/*
 * Turns bulletin data into lines of styled spans, leaving colours and character sets to whatever
 * renders them. Both tables are built alike: a centred title, a double rule, a heading, a single
 * rule, at most kListedCallers rows, another single rule and a centred count. The widths are
 * compile-time constants that headings, rows and rules share, so the columns stay straight only
 * while all of them use the same ones. Ranks are simply places in the order the rows are taken.
 */
#include "frontend/bulletin_layout.h"

#include <algorithm>
#include <string_view>

#include "door/drop_text.h"
#include "league/league_text.h"
#include "platform/text/printable_text.h"

namespace gax::frontend {

namespace {

constexpr std::size_t kRankWidth = 4;
// Wide enough for any 32-bit number with its sign, so a row never grows past the table.
constexpr std::size_t kNumberWidth = 11;
constexpr std::size_t kColumnGap = 2;
// With handles of 16 bytes this is 4 + 2 + 16 + 3 * (2 + 11) = 61 columns, which leaves a margin
// of (79 - 61) / 2 = 9. A column added to headingLine and callerLine must be counted here too, or
// the rules end short of the rows.
constexpr std::size_t kTableWidth =
    kRankWidth + kColumnGap + scores::kHandleLength + 3 * (kColumnGap + kNumberWidth);
constexpr std::size_t kTableMargin = (kBulletinWidth - kTableWidth) / 2;
// This also catches a table wider than the bulletin: the unsigned subtraction above would wrap
// round to a huge margin, and the sum would fail here.
static_assert(kTableMargin + kTableWidth <= kBulletinWidth);

// The league table: rank, board tag, caller, then games, wins and best count.
constexpr std::size_t kLeagueNumberWidth = 9;
// The fixed parts take 4 + 2 + 2 + 3 * (2 + 9) = 41 columns, so the tag and the caller's name may
// have 38 between them before the assertion below stops the build.
constexpr std::size_t kLeagueTableWidth = kRankWidth + kColumnGap + league::kLongestTag +
                                          kColumnGap + league::kLongestCallerName +
                                          3 * (kColumnGap + kLeagueNumberWidth);
constexpr std::size_t kLeagueMargin = (kBulletinWidth - kLeagueTableWidth) / 2;
static_assert(kLeagueMargin + kLeagueTableWidth <= kBulletinWidth);

constexpr char kDoubleRule = '\xCD';  // code page 437's double horizontal line
constexpr char kSingleRule = '\xC4';  // and its single one

// Text as long as the width or longer comes back whole, never cut, so a row keeps its width only
// while its pieces fit their columns.
std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string padRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string margin() {
  return std::string(kTableMargin, ' ');
}

std::string gap() {
  return std::string(kColumnGap, ' ');
}

// Cutting the text to kBulletinWidth first keeps the unsigned subtraction from wrapping. A title
// of 20 characters gets (79 - 20) / 2 = 29 blanks before it; nothing is added after it.
std::string centred(std::string_view text) {
  const std::string shown(text.substr(0, kBulletinWidth));
  return std::string((kBulletinWidth - shown.size()) / 2, ' ') + shown;
}

BulletinLine ruleLine(char rule, std::size_t indent = kTableMargin,
                      std::size_t width = kTableWidth) {
  return {{BulletinStyle::Rule, std::string(indent, ' ') + std::string(width, rule)}};
}

BulletinLine headingLine() {
  return {{BulletinStyle::Header, margin() + padRight("Rank", kRankWidth) + gap() +
                                      padRight("Handle", scores::kHandleLength) + gap() +
                                      padLeft("User", kNumberWidth) + gap() +
                                      padLeft("High Score", kNumberWidth) + gap() +
                                      padLeft("Games", kNumberWidth)}};
}

// The name is not padded here, so the number columns line up only if makeHandle gives
// kHandleLength characters. The blanks around it belong to the neighbouring spans.
BulletinLine callerLine(std::size_t rank, const scores::ScoreRecord& record) {
  // The numbers are shown as stored, sign and all: the text forms rank by them.
  return {
      {BulletinStyle::Rank, margin() + padLeft(std::to_string(rank) + ".", kRankWidth) + gap()},
      {BulletinStyle::Name, scores::makeHandle(platform::text::printableText(record.handle))},
      {BulletinStyle::Number, gap() + padLeft(std::to_string(record.userNumber), kNumberWidth) +
                                  gap() + padLeft(std::to_string(record.highScore), kNumberWidth) +
                                  gap() +
                                  padLeft(std::to_string(record.gamesPlayed), kNumberWidth)},
  };
}

// Takes the number of all callers, not of those listed: 17 gives "17 callers", while 40 gives "The
// best 17 of 40 callers", each followed by the order.
std::string countText(std::size_t callers) {
  constexpr std::string_view kOrder = ", by high score, then fewest games.";
  if (callers == 0) return "No games recorded yet.";
  if (callers == 1) return "1 caller" + std::string(kOrder);
  if (callers <= kListedCallers) return std::to_string(callers) + " callers" + std::string(kOrder);
  return "The best " + std::to_string(kListedCallers) + " of " + std::to_string(callers) +
         " callers" + std::string(kOrder);
}

std::string leagueMargin() {
  return std::string(kLeagueMargin, ' ');
}

BulletinLine leagueHeadingLine() {
  return {{BulletinStyle::Header, leagueMargin() + padRight("Rank", kRankWidth) + gap() +
                                      padRight("Board", league::kLongestTag) + gap() +
                                      padRight("Caller", league::kLongestCallerName) + gap() +
                                      padLeft("Games", kLeagueNumberWidth) + gap() +
                                      padLeft("Wins", kLeagueNumberWidth) + gap() +
                                      padLeft("Best", kLeagueNumberWidth)}};
}

BulletinLine leagueRowLine(std::size_t rank, const league::LeagueRow& row) {
  return {
      {BulletinStyle::Rank,
       leagueMargin() + padLeft(std::to_string(rank) + ".", kRankWidth) + gap()},
      {BulletinStyle::Number, padRight(row.board, league::kLongestTag) + gap()},
      {BulletinStyle::Name,
       padRight(platform::text::printableText(row.callerName), league::kLongestCallerName)},
      {BulletinStyle::Number, gap() + padLeft(std::to_string(row.games), kLeagueNumberWidth) +
                                  gap() + padLeft(std::to_string(row.wins), kLeagueNumberWidth) +
                                  gap() +
                                  padLeft(std::to_string(row.bestCount), kLeagueNumberWidth)},
  };
}

// The longest form must fit the bulletin's width, since centred cuts what does not: with 40 rows
// the sentence takes 72 of the 79 columns.
std::string leagueCountText(std::size_t rows) {
  constexpr std::string_view kOrder = ", by wins, then best count, then fewest games.";
  if (rows == 0) return "No league games known yet.";
  const std::string callers = rows == 1 ? "1 caller" : std::to_string(rows) + " callers";
  if (rows <= kListedCallers) return callers + std::string(kOrder);
  return "The first " + std::to_string(kListedCallers) + " of " + callers + std::string(kOrder);
}

}  // namespace

std::vector<BulletinLine> leagueTableLines(const BulletinData& data) {
  static const std::vector<league::LeagueRow> kNoRows;
  // A missing league is treated as one without rows, so the code below needs no case for it. The
  // reference avoids copying the rows.
  const std::vector<league::LeagueRow>& rows = data.league ? data.league->rows : kNoRows;
  std::vector<BulletinLine> lines;
  lines.push_back({{BulletinStyle::Title, centred(data.title)}});
  lines.push_back(ruleLine(kDoubleRule, kLeagueMargin, kLeagueTableWidth));
  lines.push_back(leagueHeadingLine());
  lines.push_back(ruleLine(kSingleRule, kLeagueMargin, kLeagueTableWidth));
  // The rows are taken in the order they are held, without sorting, so whoever fills them settles
  // the ranks.
  const std::size_t listed = std::min(rows.size(), kListedCallers);
  for (std::size_t place = 0; place < listed; ++place) {
    lines.push_back(leagueRowLine(place + 1, rows[place]));
  }
  lines.push_back(ruleLine(kSingleRule, kLeagueMargin, kLeagueTableWidth));
  lines.push_back({{BulletinStyle::Footer, centred(leagueCountText(rows.size()))}});
  return lines;
}

std::vector<BulletinLine> scoreTableLines(const BulletinData& data) {
  std::vector<BulletinLine> lines;
  lines.push_back({{BulletinStyle::Title, centred(data.title)}});
  lines.push_back(ruleLine(kDoubleRule));
  lines.push_back(headingLine());
  lines.push_back(ruleLine(kSingleRule));
  // These are indexes into data.records, best first, so the records are neither moved nor copied.
  // There may be fewer than asked for, hence the loop's bound.
  const std::vector<std::size_t> listed = bestRecordIndexes(data.records, kListedCallers);
  for (std::size_t place = 0; place < listed.size(); ++place) {
    lines.push_back(callerLine(place + 1, data.records[listed[place]]));
  }
  lines.push_back(ruleLine(kSingleRule));
  lines.push_back({{BulletinStyle::Footer, centred(countText(data.records.size()))}});
  return lines;
}

}  // namespace gax::frontend
