#include "frontend/bulletin_json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "door/drop_text.h"
#include "platform/screen_text_translator.h"

namespace gax::frontend {

namespace {

// Members in the order they are written, so that the file reads the same every time.
using Json = nlohmann::ordered_json;

constexpr int kIndent = 2;

std::string utf8FromCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) platform::appendCp437AsUtf8(static_cast<std::uint8_t>(c), out);
  return out;
}

std::string shownName(const std::string& handle) {
  std::string name = door::printableText(handle);
  name.erase(name.find_last_not_of(' ') + 1);
  return utf8FromCp437(name);
}

}  // namespace

std::string renderJsonBulletin(const BulletinData& data) {
  const std::vector<std::size_t> ranked = rankedRecordIndexes(data.records);
  std::vector<std::size_t> rankOf(data.records.size());
  for (std::size_t place = 0; place < ranked.size(); ++place) rankOf[ranked[place]] = place + 1;

  Json records = Json::array();
  for (std::size_t i = 0; i < data.records.size(); ++i) {
    const ScoreRecord& record = data.records[i];
    records.push_back(Json{{"record", i + 1},
                           {"rank", rankOf[i]},
                           {"name", shownName(record.handle)},
                           {"userNumber", record.userNumber},
                           {"highScore", record.highScore},
                           {"games", record.gamesPlayed}});
  }
  Json bulletin{{"format", kJsonBulletinFormat},
                {"title", utf8FromCp437(data.title)},
                {"records", std::move(records)}};
  // Everything put in is valid UTF-8; the replacing handler keeps a slip from throwing.
  return bulletin.dump(kIndent, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace gax::frontend
