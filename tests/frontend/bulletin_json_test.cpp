// The JSON bulletin is written straight into its text: it must stay byte for byte what a
// JSON library makes of the same document (the layout the bulletin has always had), on
// awkward names and numbers, a league table, and random records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_text.h"
#include "frontend/bulletin_data.h"
#include "frontend/bulletin_json.h"
#include "frontend/bulletin_json_writer.h"
#include "platform/text/cp437.h"
#include "platform/text/printable_text.h"

namespace gax {
namespace {

using frontend::BulletinData;
using scores::ScoreRecord;
using Json = nlohmann::ordered_json;

// The bulletin as a JSON library lays it out: the reference the writer must equal.
std::string referenceName(const std::string& name) {
  return platform::text::utf8FromCp437Text(platform::text::printableText(scores::storedName(name)));
}

std::string referenceBulletin(const BulletinData& data) {
  const std::vector<std::size_t> ranked = frontend::rankedRecordIndexes(data.records);
  std::vector<std::size_t> rankOf(data.records.size());
  for (std::size_t place = 0; place < ranked.size(); ++place) rankOf[ranked[place]] = place + 1;
  Json records = Json::array();
  for (std::size_t i = 0; i < data.records.size(); ++i) {
    const ScoreRecord& record = data.records[i];
    records.push_back(Json{{"record", i + 1},
                           {"rank", rankOf[i]},
                           {"name", referenceName(std::string(record.handle))},
                           {"userNumber", record.userNumber},
                           {"highScore", record.highScore},
                           {"games", record.gamesPlayed}});
  }
  Json bulletin{{"format", frontend::kJsonBulletinFormat},
                {"title", platform::text::utf8FromCp437Text(data.title)},
                {"records", std::move(records)}};
  if (data.league) {
    Json rows = Json::array();
    std::size_t rank = 0;
    for (const league::LeagueRow& row : data.league->rows) {
      rows.push_back(Json{{"rank", ++rank},
                          {"board", row.board},
                          {"caller", referenceName(row.callerName)},
                          {"games", row.games},
                          {"wins", row.wins},
                          {"bestCount", row.bestCount}});
    }
    bulletin["league"] = Json{{"name", data.league->league}, {"rows", std::move(rows)}};
  }
  return bulletin.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string referenceString(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What `write` makes through a writer whose output is handed on in blocks of
// `blockBytes`.
std::string writtenThrough(std::size_t blockBytes,
                           const std::function<void(frontend::JsonWriter&)>& write) {
  std::string text;
  frontend::BlockOutput out(
      [&text](std::string_view block) {
        text.append(block);
        return true;
      },
      blockBytes);
  frontend::JsonWriter json(out);
  write(json);
  EXPECT_TRUE(out.finish());
  return text;
}

std::string written(std::string_view text) {
  return writtenThrough(frontend::BlockOutput::kBlockBytes,
                        [text](frontend::JsonWriter& json) { json.string(text); });
}

constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();

// Names as a score file may hold them: quotes and backslashes, every kind of control
// byte (NUL included, as a record cut short leaves), code page 437's high half, a name
// of the whole 16 bytes and one padded with blanks; the widest numbers of both signs.
const std::vector<ScoreRecord> kAwkwardRecords{
    {30, 5, 2, "Say \"hi\"\\there "},
    {30, 6, 2, std::string("\x01\x1b[2J\x7f\t\n\r\b\f", 11)},
    {kMost, kLeast, kMost, std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)},
    {kLeast, kMost, kLeast, "\x82\x8e\x99\xdb\xb0\xe1\xfe\xff\x80 caf\x82   "},
    {0, 0, 0, "Sixteen letters!"},
    {-1, -2, -3, std::string(16, ' ')},
    {30, 5, 1, "Caf\xc3\xa9 (UTF-8)"},  // a caller whose board wrote UTF-8: two CP437 bytes
    {7, 9, 1, "Ends in blanks  "},
};

// A record for each byte a name may hold, the byte between two letters.
std::vector<ScoreRecord> everyByteInAName() {
  std::vector<ScoreRecord> records;
  for (int byte = 0; byte < 256; ++byte) {
    records.push_back({byte, -byte, 1, "a" + std::string(1, static_cast<char>(byte)) + "z"});
  }
  return records;
}

league::LeagueStanding awkwardLeague() {
  return {"L\"EAGUE\\\x01",
          {{"HUB", "Quote\"Back\\", 3, 2, 30},
           {"NODE1", "Jos\x82 Mu\xa4oz", 0, 0, -4},
           {"UTF8\xc3\xa9", std::string("\0\x1f\x7f", 3), std::numeric_limits<std::uint64_t>::max(),
            1, kLeast},
           {"BAD\xff\xc3", "", 1, 1, 0}}};  // a tag that is not UTF-8
}

TEST(JsonBulletin, AwkwardRecordsAndLeagueAreWhatTheLibraryWrites) {
  struct Case {
    const char* what;
    BulletinData data;
  };
  const Case cases[] = {
      {"no records", {"GAX High Scores", {}}},
      {"awkward records", {"GAX High Scores", kAwkwardRecords}},
      {"awkward title", {"Title \"\\\x01\x1f\x7f\x82\xff", kAwkwardRecords}},
      {"league", {"GAX High Scores", kAwkwardRecords, awkwardLeague()}},
      {"league without rows", {"", {}, league::LeagueStanding{"EMPTY", {}}}},
      {"every byte in a name", {"GAX High Scores", everyByteInAName()}},
      // Escaped, it needs more room than a block of the output holds.
      {"title longer than a block",
       {std::string(frontend::BlockOutput::kBlockBytes, '"') + "\x82", kAwkwardRecords}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frontend::renderJsonBulletin(c.data), referenceBulletin(c.data));
  }
  // What the comparison stands on, spelled out once: escapes, control bytes shown as '?',
  // code page 437 in UTF-8, and a tag that is not UTF-8 replaced as the library does.
  const std::string withLeague = frontend::renderJsonBulletin(cases[3].data);
  for (const char* expected : {
           R"("name": "Say \"hi\"\\there")",
           R"("name": "??[2J??????")",
           "\"name\": \"\u00e9\u00c4\u00d6\u2588\u2591\u00df\u25a0\u00a0\u00c7 caf\u00e9\"",
           R"("userNumber": -2147483648)",
           R"("games": 18446744073709551615)",
           "\"board\": \"BAD\xef\xbf\xbd\xef\xbf\xbd\"",
       }) {
    EXPECT_NE(withLeague.find(expected), std::string::npos) << expected << "\n" << withLeague;
  }
}

TEST(JsonWriter, EveryByteAndBrokenSequenceIsEscapedAsTheLibraryDoes) {
  std::vector<std::string> texts;
  for (int byte = 0; byte < 256; ++byte) {
    texts.emplace_back(1, static_cast<char>(byte));
    texts.push_back("a" + std::string(1, static_cast<char>(byte)) + "\"z");
  }
  const char* const sequences[] = {
      "\xc3\xa9",
      "\xe2\x94\x80",
      "\xf0\x9f\x98\x80",  // valid: 2, 3, 4 bytes
      "\xc0\x80",
      "\xc1\xbf",
      "\xe0\x80\x80",  // overlong forms
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",  // surrogate, past U+10FFFF
      "\xe2\x94",
      "\xf0\x9f\x98",
      "\xc3",  // cut short at the end
      "\xe2\x94x",
      "\x80\x80",
      "\xc3\xa9\xa9",  // cut short, stray continuations
      "ok\xff\xfe"
      "ok",
      "\xef\xbb\xbf"
      "BOM",
  };
  for (const char* sequence : sequences) texts.emplace_back(sequence);
  for (const std::string& text : texts) {
    EXPECT_EQ(written(text), referenceString(text)) << testing::PrintToString(text);
  }
}

TEST(JsonWriter, NestingAndEmptyContainersAreLaidOutAsTheLibraryDoes) {
  // Blocks of one byte: every piece is longer than a block.
  const std::string text = writtenThrough(1, [](frontend::JsonWriter& json) {
    json.beginObject();
    json.key("empty");
    json.beginArray();
    json.endArray();
    json.key("nested");
    json.beginArray();
    json.beginObject();
    json.endObject();
    json.beginArray();
    json.number(std::int64_t{-9});
    json.string("x");
    json.endArray();
    json.endArray();
    json.endObject();
  });
  const Json reference{{"empty", Json::array()},
                       {"nested", Json::array({Json::object(), Json::array({-9, "x"})})}};
  EXPECT_EQ(text, reference.dump(2));
}

// Random records and league rows, with names of any bytes and league text that is often
// not UTF-8: the fast path and the library's replacement must never part.
TEST(JsonBulletin, RandomRecordsAreWhatTheLibraryWrites) {
  std::mt19937 random(20270102);
  const auto anyBytes = [&random](std::size_t most) {
    std::string bytes(random() % (most + 1), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() % 256);
    return bytes;
  };
  const auto anyNumber = [&random] {
    // Small numbers make ties for the ranking; the rest reach the ends of the range.
    return random() % 2 == 0 ? static_cast<std::int32_t>(random() % 7) - 3
                             : static_cast<std::int32_t>(random());
  };
  for (int round = 0; round < 200; ++round) {
    BulletinData data{anyBytes(20), {}};
    for (std::size_t i = random() % 40; i > 0; --i) {
      data.records.push_back({anyNumber(), anyNumber(), anyNumber(), anyBytes(20)});
    }
    if (random() % 2 == 0) {
      league::LeagueStanding standing{anyBytes(12), {}};
      for (std::size_t i = random() % 6; i > 0; --i) {
        standing.rows.push_back({anyBytes(8), anyBytes(20), random(), random(), anyNumber()});
      }
      data.league = standing;
    }
    ASSERT_EQ(frontend::renderJsonBulletin(data), referenceBulletin(data)) << "round " << round;
  }
}

// A full score file's bulletin goes out in blocks as large as the output's, each record
// whole or cut anywhere between two blocks, and nothing is lost or doubled where they
// meet; a sink that refuses a block is offered no more, and the writing says so.
TEST(JsonBulletin, GoesOutInFullBlocksThatMakeTheWholeText) {
  BulletinData data{"GAX High Scores", {}, awkwardLeague()};
  for (int i = 0; i < 32767; ++i) {
    data.records.push_back({i % 50, i, 1 + i % 97, "Caller \x82\"" + std::to_string(i)});
  }
  std::vector<std::size_t> blocks;
  std::string text;
  ASSERT_TRUE(frontend::writeJsonBulletin(data, [&](std::string_view block) {
    blocks.push_back(block.size());
    text.append(block);
    return true;
  }));
  EXPECT_TRUE(text == referenceBulletin(data)) << "the blocks do not make the bulletin";
  ASSERT_FALSE(blocks.empty());
  EXPECT_LE(*std::ranges::max_element(blocks), frontend::BlockOutput::kBlockBytes);
  // A block is handed on when the next record does not fit in what is left of it.
  constexpr std::size_t kMostLeftUnused = 512;
  EXPECT_LE(blocks.size(), text.size() / (frontend::BlockOutput::kBlockBytes - kMostLeftUnused) + 1)
      << "blocks handed on before they were full";

  int offered = 0;
  EXPECT_FALSE(frontend::writeJsonBulletin(data, [&offered](std::string_view) {
    ++offered;
    return false;
  }));
  EXPECT_EQ(offered, 1);
}

}  // namespace
}  // namespace gax
