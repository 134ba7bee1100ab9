#include "frontend/bulletin_json.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "door/drop_text.h"
#include "platform/text/screen_text_translator.h"

namespace gax::frontend {

namespace {

// Members in the order they are written, so that the file reads the same every time.
using Json = nlohmann::ordered_json;

constexpr int kIndent = 2;

// A name as the scoreboard keeps it, without the blanks that pad it, in UTF-8.
std::string shownName(const std::string& name) {
  return platform::utf8FromCp437Text(door::printableText(scores::storedName(name)));
}

Json leagueMember(const league::LeagueStanding& standing) {
  Json rows = Json::array();
  std::size_t rank = 0;
  for (const league::LeagueRow& row : standing.rows) {
    rows.push_back(Json{{"rank", ++rank},
                        {"board", row.board},
                        {"caller", shownName(row.callerName)},
                        {"games", row.games},
                        {"wins", row.wins},
                        {"bestCount", row.bestCount}});
  }
  return Json{{"name", standing.league}, {"rows", std::move(rows)}};
}

}  // namespace

std::string renderJsonBulletin(const BulletinData& data) {
  const std::vector<std::size_t> ranked = rankedRecordIndexes(data.records);
  std::vector<std::size_t> rankOf(data.records.size());
  for (std::size_t place = 0; place < ranked.size(); ++place) rankOf[ranked[place]] = place + 1;

  Json records = Json::array();
  for (std::size_t i = 0; i < data.records.size(); ++i) {
    const scores::ScoreRecord& record = data.records[i];
    records.push_back(Json{{"record", i + 1},
                           {"rank", rankOf[i]},
                           {"name", shownName(record.handle)},
                           {"userNumber", record.userNumber},
                           {"highScore", record.highScore},
                           {"games", record.gamesPlayed}});
  }
  Json bulletin{{"format", kJsonBulletinFormat},
                {"title", platform::utf8FromCp437Text(data.title)},
                {"records", std::move(records)}};
  if (data.league) bulletin["league"] = leagueMember(*data.league);
  // Everything put in is valid UTF-8; the replacing handler keeps a slip from throwing.
  return bulletin.dump(kIndent, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace gax::frontend
