#include "frontend/bulletin_json.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/bulletin_json_writer.h"
#include "platform/text/cp437.h"

namespace gax::frontend {

namespace {

// What one record takes in the document, with a name of 16 code page 437 letters of up
// to three bytes each in UTF-8: room taken at once, so that the text grows only once.
constexpr std::size_t kRecordJsonBytes = 200;
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr char kShownForControl = '?';
constexpr std::size_t kByteValues = 256;
// The longest code page 437 character in UTF-8.
constexpr std::size_t kLongestUtf8Letter = 3;

// Each byte of a name as the bulletin shows it in UTF-8: control bytes as '?' (as on
// every screen of the door), the rest as code page 437 shows them.
const std::array<std::string, kByteValues>& shownBytes() {
  static const std::array<std::string, kByteValues> shown = [] {
    std::array<std::string, kByteValues> table;
    for (std::size_t value = 0; value < kByteValues; ++value) {
      const auto byte = static_cast<std::uint8_t>(value);
      const bool control = byte < kFirstPrintable || byte == kDelete;
      platform::text::appendCp437AsUtf8(control ? kShownForControl : byte, table[value]);
    }
    return table;
  }();
  return shown;
}

// A name as the scoreboard keeps it, without the blanks that pad it, shown as above:
// made into `out`, which a full score file's bulletin reuses for every record.
void shownName(std::string_view name, std::string& out) {
  const std::string_view kept =
      scores::withoutTrailingBlanks(name.substr(0, scores::kHandleLength));
  const std::array<std::string, kByteValues>& shown = shownBytes();
  out.resize(kept.size() * kLongestUtf8Letter);
  char* at = out.data();
  for (const char c : kept) {
    const std::string& letter = shown[static_cast<unsigned char>(c)];
    std::memcpy(at, letter.data(), letter.size());
    at += letter.size();
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
}

void writeLeague(JsonWriter& json, const league::LeagueStanding& standing) {
  json.beginObject();
  json.key("name");
  json.string(standing.league);
  json.key("rows");
  json.beginArray();
  std::size_t rank = 0;
  std::string name;
  for (const league::LeagueRow& row : standing.rows) {
    json.beginObject();
    json.key("rank");
    json.number(++rank);
    json.key("board");
    json.string(row.board);
    json.key("caller");
    shownName(row.callerName, name);
    json.string(name);
    json.key("games");
    json.number(row.games);
    json.key("wins");
    json.number(row.wins);
    json.key("bestCount");
    json.number(row.bestCount);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

void writeRecords(JsonWriter& json, const std::vector<scores::ScoreRecord>& records) {
  const std::vector<std::size_t> ranked = rankedRecordIndexes(records);
  std::vector<std::size_t> rankOf(records.size());
  for (std::size_t place = 0; place < ranked.size(); ++place) rankOf[ranked[place]] = place + 1;

  json.beginArray();
  std::string name;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const scores::ScoreRecord& record = records[i];
    json.beginObject();
    json.key("record");
    json.number(i + 1);
    json.key("rank");
    json.number(rankOf[i]);
    json.key("name");
    shownName(record.handle, name);
    json.string(name);
    json.key("userNumber");
    json.number(record.userNumber);
    json.key("highScore");
    json.number(record.highScore);
    json.key("games");
    json.number(record.gamesPlayed);
    json.endObject();
  }
  json.endArray();
}

}  // namespace

std::string renderJsonBulletin(const BulletinData& data) {
  const std::size_t rows = data.records.size() + (data.league ? data.league->rows.size() : 0);
  JsonWriter json(kRecordJsonBytes * (rows + 1));
  json.beginObject();
  json.key("format");
  json.number(kJsonBulletinFormat);
  json.key("title");
  json.string(platform::text::utf8FromCp437Text(data.title));
  json.key("records");
  writeRecords(json, data.records);
  if (data.league) {
    json.key("league");
    writeLeague(json, *data.league);
  }
  json.endObject();
  json.raw("\n");
  return std::move(json).text();
}

}  // namespace gax::frontend
