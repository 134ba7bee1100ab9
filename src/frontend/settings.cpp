#include "frontend/settings.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "door/drop_text.h"
#include "frontend/settings_text.h"
#include "platform/files/bounded_read.h"
#include "platform/text/printable_text.h"

// The settings are read without exceptions: a mistake is a message, never a throw. The
// parser is compiled here, in this one source, rather than taken from a shared library.
#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
// Numbers with a fraction are read with std::from_chars, not through a string stream:
// the streams would bring the C++ locale machinery, and its relocated tables, into the
// memory of every node.
#define TOML_FLOAT_CHARCONV 1
#include <toml++/toml.h>

namespace gax::frontend {

namespace {

// One row for each setting: its name in the file, what it holds, the bounds of its
// value (of the number, or of the text's length in bytes) and where it goes. The
// default is the member's own value in Settings. Adding a setting is one row here and
// one member there.
using Member = std::variant<std::int64_t Settings::*, bool Settings::*, std::string Settings::*>;

struct SettingRow {
  std::string_view name;
  Member member;
  std::int64_t low = 0;
  std::int64_t high = 0;
};

constexpr std::int64_t kMinIdleSeconds = 30;
constexpr std::int64_t kMaxIdleSeconds = 3600;
constexpr std::int64_t kMaxGamesPerDay = 1000;
// Text shown on one line of an 80-column screen.
constexpr std::int64_t kMaxLineText = 70;
constexpr std::int64_t kMaxPathText = 4096;
constexpr std::string_view kEveryDefault = "; every setting keeps its default";

const SettingRow kRows[] = {
    {"idle_limit_seconds", &Settings::idleLimitSeconds, kMinIdleSeconds, kMaxIdleSeconds},
    {"games_per_day", &Settings::gamesPerDay, 0, kMaxGamesPerDay},
    {"games_per_day_message", &Settings::dailyLimitMessage, 1, kMaxLineText},
    {"board_name", &Settings::boardName, 0, kMaxLineText},
    {"linked_play", &Settings::linkedPlay},
    {"bulletin.directory", &Settings::bulletinDirectory, 0, kMaxPathText},
    {"bulletin.title", &Settings::bulletinTitle, 0, kMaxLineText},
    {"league.directory", &Settings::leagueDirectory, 0, kMaxPathText},
};

// Where in the file a message points: "gax.toml:12".
std::string placeOf(const std::filesystem::path& path, const toml::source_region& where) {
  return path.string() + ":" + std::to_string(where.begin.line);
}

// What the file holds where a setting's value was wanted.
std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "a list";
    case toml::node_type::string:
      return "text of " + std::to_string(unshielded(node.as_string()->get()).size()) + " byte(s)";
    case toml::node_type::integer:
      return std::to_string(node.as_integer()->get());
    case toml::node_type::floating_point:
      return "a number with a fraction";
    case toml::node_type::boolean:
      return "true or false";
    default:
      return "a date or time";
  }
}

// What a value must be, for the message about one that is not.
std::string expected(const SettingRow& row) {
  if (std::holds_alternative<bool Settings::*>(row.member)) return "true or false";
  if (std::holds_alternative<std::int64_t Settings::*>(row.member)) {
    return "a whole number from " + std::to_string(row.low) + " to " + std::to_string(row.high);
  }
  return (row.low > 0 ? "text of 1 to " : "text of at most ") + std::to_string(row.high) +
         " bytes in UTF-8, without control characters";
}

bool hasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 0x7f) return true;
  }
  return false;
}

// Stores `node` as the row's setting; false when it is of the wrong type or out of bounds.
bool store(const SettingRow& row, const toml::node& node, Settings& settings) {
  if (auto* flag = std::get_if<bool Settings::*>(&row.member)) {
    const std::optional<bool> value = node.is_boolean() ? node.value<bool>() : std::nullopt;
    if (!value) return false;
    settings.** flag = *value;
    return true;
  }
  if (auto* number = std::get_if<std::int64_t Settings::*>(&row.member)) {
    const std::optional<std::int64_t> value =
        node.is_integer() ? node.value<std::int64_t>() : std::nullopt;
    if (!value || *value < row.low || *value > row.high) return false;
    settings.** number = *value;
    return true;
  }
  const auto* text = node.as_string();
  if (text == nullptr) return false;
  const std::string value = unshielded(text->get());
  const auto length = static_cast<std::int64_t>(value.size());
  if (length < row.low || length > row.high || hasControlCharacter(value)) return false;
  settings.*std::get<std::string Settings::*>(row.member) = value;
  return true;
}

std::string defaultText(const SettingRow& row) {
  const Settings defaults;
  return std::visit(
      [&defaults](auto member) -> std::string {
        const auto& value = defaults.*member;
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<Value, std::int64_t>) {
          return std::to_string(value);
        } else {
          return value.empty() ? "none" : "\"" + value + "\"";
        }
      },
      row.member);
}

const SettingRow* rowNamed(std::string_view name) {
  for (const SettingRow& row : kRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A key as a message shows it: the sysop's own text, with control bytes as '?'.
std::string shownKey(std::string_view key) {
  return platform::text::printableText(unshielded(key));
}

// The tables are walked in the order of their keys; the messages are told in the
// order of the file's lines.
class SettingsWalk {
 public:
  SettingsWalk(const std::filesystem::path& path, SettingsRead& read) : path_(path), read_(read) {}

  void tellInLineOrder() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, problem] : found_) read_.problems.push_back(std::move(problem));
  }

  // Every value in `table` and the tables within it, by its dotted name.
  void walk(const toml::table& table, const std::string& prefix) {
    for (const auto& [key, node] : table) {
      const std::string name = prefix + std::string(key.str());
      if (const SettingRow* row = rowNamed(name)) {
        take(*row, node);
      } else if (const toml::table* inner = node.as_table(); inner != nullptr && isSection(name)) {
        walk(*inner, name + ".");
      } else {
        tell(key.source(), "unknown setting " + shownKey(name) + " ignored");
      }
    }
  }

 private:
  // A table whose name begins some setting's name ("bulletin" of "bulletin.title").
  static bool isSection(const std::string& name) {
    const std::string begun = name + ".";
    for (const SettingRow& row : kRows) {
      if (row.name.substr(0, begun.size()) == begun) return true;
    }
    return false;
  }

  void take(const SettingRow& row, const toml::node& node) {
    if (store(row, node, read_.settings)) return;
    tell(node.source(), "setting " + std::string(row.name) + " must be " + expected(row) +
                            ", found " + describe(node) + "; it keeps its default (" +
                            defaultText(row) + ")");
  }

  void tell(const toml::source_region& where, const std::string& what) {
    found_.emplace_back(where.begin.line, placeOf(path_, where) + ": " + what);
  }

  const std::filesystem::path& path_;
  SettingsRead& read_;
  std::vector<std::pair<toml::source_index, std::string>> found_;
};

}  // namespace

SettingsRead readSettings(const std::filesystem::path& path) {
  SettingsRead read;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return read;
  std::string whyNot;
  const std::optional<std::string> text =
      platform::files::readWholeFile(path, kSettingsMaxBytes, &whyNot);
  if (!text) {
    read.problems.push_back(path.string() + ": not read: " + whyNot + std::string(kEveryDefault));
    return read;
  }
  return parseSettings(*text, path);
}

SettingsRead parseSettings(std::string_view text, const std::filesystem::path& path) {
  SettingsRead read;
  const ShieldedText shielded = shieldedForParser(text);
  if (shielded.refusedLine) {
    read.problems.push_back(path.string() + ":" + std::to_string(*shielded.refusedLine) + ": " +
                            shielded.why + std::string(kEveryDefault));
    return read;
  }
  const toml::parse_result parsed = toml::parse(shielded.text, path.string());
  if (!parsed) {
    const toml::parse_error& mistake = parsed.error();
    read.problems.push_back(placeOf(path, mistake.source()) + ": " +
                            platform::text::printableText(unshielded(mistake.description())) +
                            std::string(kEveryDefault));
    return read;
  }
  SettingsWalk walk(path, read);
  walk.walk(parsed.table(), "");
  walk.tellInLineOrder();
  return read;
}

std::vector<std::string_view> settingNames() {
  std::vector<std::string_view> names;
  for (const SettingRow& row : kRows) names.push_back(row.name);
  return names;
}

}  // namespace gax::frontend
