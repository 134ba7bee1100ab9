#include "frontend/bulletin_json.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/bulletin_json_writer.h"
#include "frontend/bulletin_shown_name.h"
#include "platform/text/cp437.h"

namespace gax::frontend {

namespace {

// Room for one record in the document, well above the most it takes: its frame (about
// 130 bytes), five numbers and a name.
constexpr std::size_t kLongestRecordJson = 512;
// An estimate for the text made whole: room taken at once, so that it grows only once.
constexpr std::size_t kRecordJsonBytes = 200;
// A name in quotes.
constexpr std::size_t kLongestNameString = 2 + kLongestShownName;

// Each byte of a name as the JSON bulletin shows it: the quote and the backslash
// escaped. UTF-8 made from code page 437 is always well formed and needs no other escape.
// Built on the heap at first use: a node that never writes a bulletin keeps the
// table's kilobytes out of its memory altogether.
const ShownByteTable& shownBytes() {
  static const std::unique_ptr<const ShownByteTable> table =
      std::make_unique<const ShownByteTable>(shownByteTable([](std::string_view utf8) {
        if (utf8 == "\"" || utf8 == "\\") return "\\" + std::string(utf8);
        return std::string(utf8);
      }));
  return *table;
}

// The records array, laid out as JsonWriter lays out the document's members: the
// array is a member of the document, its records two levels in, their members three.
void writeRecords(BlockOutput& out, const std::vector<scores::ScoreRecord>& records) {
  if (records.empty()) {
    out.put("[]");
    return;
  }
  const std::vector<std::size_t> ranked = rankedRecordIndexes(records);
  std::vector<std::uint32_t> rankOf(records.size());
  for (std::size_t place = 0; place < ranked.size(); ++place) {
    rankOf[ranked[place]] = static_cast<std::uint32_t>(place + 1);
  }
  const ShownByteTable& shown = shownBytes();
  out.put("[");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const scores::ScoreRecord& record = records[i];
    char* at = out.room(kLongestRecordJson);
    if (i > 0) *at++ = ',';
    at = writeLiteral(at, "\n    {\n      \"record\": ");
    at = writeNumber(at, i + 1);
    at = writeLiteral(at, ",\n      \"rank\": ");
    at = writeNumber(at, rankOf[i]);
    at = writeLiteral(at, ",\n      \"name\": \"");
    at = writeShownName(at, record.handle, shown);
    at = writeLiteral(at, "\",\n      \"userNumber\": ");
    at = writeNumber(at, record.userNumber);
    at = writeLiteral(at, ",\n      \"highScore\": ");
    at = writeNumber(at, record.highScore);
    at = writeLiteral(at, ",\n      \"games\": ");
    at = writeNumber(at, record.gamesPlayed);
    at = writeLiteral(at, "\n    }");
    out.wrote(at);
  }
  out.put("\n  ]");
}

// A name as a JSON string, shown as above.
void writeNameString(BlockOutput& out, std::string_view handle) {
  char* at = out.room(kLongestNameString);
  *at++ = '"';
  at = writeShownName(at, handle, shownBytes());
  *at++ = '"';
  out.wrote(at);
}

void writeLeague(JsonWriter& json, const league::LeagueStanding& standing) {
  json.beginObject();
  json.key("name");
  json.string(standing.league);
  json.key("rows");
  json.beginArray();
  std::size_t rank = 0;
  for (const league::LeagueRow& row : standing.rows) {
    json.beginObject();
    json.key("rank");
    json.number(++rank);
    json.key("board");
    json.string(row.board);
    json.key("caller");
    writeNameString(json.verbatimValue(), row.callerName);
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

}  // namespace

bool writeJsonBulletin(const BulletinData& data, const BulletinSink& sink) {
  BlockOutput out(sink);
  JsonWriter json(out);
  json.beginObject();
  json.key("format");
  json.number(kJsonBulletinFormat);
  json.key("title");
  json.string(platform::text::utf8FromCp437Text(data.title));
  json.key("records");
  writeRecords(json.verbatimValue(), data.records);
  if (data.league) {
    json.key("league");
    writeLeague(json, *data.league);
  }
  json.endObject();
  json.raw("\n");
  return out.finish();
}

std::string renderJsonBulletin(const BulletinData& data) {
  const std::size_t rows = data.records.size() + (data.league ? data.league->rows.size() : 0);
  std::string text;
  text.reserve(kRecordJsonBytes * (rows + 1));
  writeJsonBulletin(data, [&text](std::string_view block) {
    text.append(block);
    return true;
  });
  return text;
}

}  // namespace gax::frontend
