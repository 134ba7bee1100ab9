#include "frontend/bulletin_json.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/bulletin_json_writer.h"
#include "platform/text/cp437.h"

namespace gax::frontend {

namespace {

// Room for one record in the document, well above the most it takes: its frame (about
// 130 bytes), five numbers and a name of 16 code page 437 letters of up to three bytes
// each in UTF-8.
constexpr std::size_t kLongestRecordJson = 512;
// An estimate for the text made whole: room taken at once, so that it grows only once.
constexpr std::size_t kRecordJsonBytes = 200;
// A number of the records in decimal, with its sign, at most.
constexpr std::size_t kLongestNumber = 24;
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr char kShownForControl = '?';
constexpr std::size_t kByteValues = 256;
// A name in quotes: 16 letters of at most three bytes, and all three copied for the last.
constexpr std::size_t kLongestNameString = 2 + scores::kHandleLength * 3;

// A byte of a name as the JSON bulletin shows it: its UTF-8, escaped as a JSON string
// needs, in at most three bytes.
struct ShownByte {
  std::array<char, 3> text;
  std::uint8_t length;
};

// Each byte of a name as the bulletin shows it: control bytes as '?' (as on every
// screen of the door), the quote and the backslash escaped, the rest in the UTF-8 of
// what code page 437 shows. UTF-8 made from code page 437 is always well formed and
// needs no other escape.
const std::array<ShownByte, kByteValues>& shownBytes() {
  static const std::array<ShownByte, kByteValues> table = [] {
    std::array<ShownByte, kByteValues> shown{};
    for (std::size_t value = 0; value < kByteValues; ++value) {
      const auto byte = static_cast<std::uint8_t>(value);
      const bool control = byte < kFirstPrintable || byte == kDelete;
      std::string text;
      if (byte == '"' || byte == '\\') text = {'\\', static_cast<char>(byte)};
      if (text.empty()) platform::text::appendCp437AsUtf8(control ? kShownForControl : byte, text);
      std::memcpy(shown[value].text.data(), text.data(), text.size());
      shown[value].length = static_cast<std::uint8_t>(text.size());
    }
    return shown;
  }();
  return table;
}

// A name as the scoreboard keeps it, without the blanks that pad it, shown as above.
char* writeName(char* at, std::string_view handle,
                const std::array<ShownByte, kByteValues>& shown) {
  for (const char c : scores::withoutTrailingBlanks(handle.substr(0, scores::kHandleLength))) {
    const ShownByte& letter = shown[static_cast<unsigned char>(c)];
    // All three bytes are copied, whatever the letter's length: the room is there.
    std::memcpy(at, letter.text.data(), letter.text.size());
    at += letter.length;
  }
  return at;
}

// The literal text `piece` (a string literal): copied with its length known here, so
// that the copy is a few moves.
template <std::size_t Size>
char* writeLiteral(char* at, const char (&piece)[Size]) {
  std::memcpy(at, piece, Size - 1);
  return at + Size - 1;
}

template <typename Number>
char* writeNumber(char* at, Number value) {
  return std::to_chars(at, at + kLongestNumber, value).ptr;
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
  const std::array<ShownByte, kByteValues>& shown = shownBytes();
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
    at = writeName(at, record.handle, shown);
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
  at = writeName(at, handle, shownBytes());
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
