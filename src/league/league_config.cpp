#include "league/league_config.h"

#include <set>
#include <vector>

#include "league/league_text.h"
#include "league/signing.h"
#include "platform/files/bounded_read.h"
#include "platform/files/text_files.h"

namespace gax::league {

namespace {

constexpr char kCommentMark = '#';

struct ConfigReader {
  std::optional<std::string> league;
  std::optional<std::string> boardTag;
  std::optional<std::string> keyFile;
  std::map<std::string, std::string> roster;
  std::set<std::string> publicKeys;
};

bool isKeyPath(std::string_view path) {
  if (path.empty() || path.size() > kLongestKeyPath) return false;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < '!' || byte > '~') return false;
  }
  return true;
}

// Sets a setting that may be given once; the error, or nothing.
std::optional<std::string> setOnce(std::optional<std::string>& setting, std::string_view name,
                                   std::string_view value) {
  if (setting) return std::string(name) + " given twice";
  setting = std::string(value);
  return std::nullopt;
}

std::optional<std::string> readRosterLine(ConfigReader& reader,
                                          const std::vector<std::string_view>& fields) {
  if (fields.size() != 3) return "a roster line is: board TAG PUBLICKEY";
  if (!isBoardTag(fields[1])) {
    return "board tag " + quoted(fields[1]) + " must be 1 to 16 letters, digits, '-' or '_'";
  }
  std::optional<std::string> key = fromHex(fields[2], kPublicKeyBytes);
  if (!key) return "public key of " + std::string(fields[1]) + " must be 64 lower-case hex digits";
  if (reader.roster.count(std::string(fields[1])) != 0) {
    return "board " + std::string(fields[1]) + " is on the roster twice";
  }
  if (!reader.publicKeys.insert(*key).second) {
    return "board " + std::string(fields[1]) + " has the public key of another board";
  }
  if (reader.roster.size() == kMostRosterBoards) {
    return "more than " + std::to_string(kMostRosterBoards) + " boards on the roster";
  }
  reader.roster.emplace(fields[1], std::move(*key));
  return std::nullopt;
}

std::optional<std::string> readLine(ConfigReader& reader, std::string_view line) {
  if (line.size() > kLongestLine) return "line too long";
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields) return "settings are words separated by single blanks, without control characters";
  const std::string_view setting = fields->front();
  if (setting == "board") return readRosterLine(reader, *fields);
  if (fields->size() != 2) return "a setting is: NAME VALUE";
  const std::string_view value = (*fields)[1];
  if (setting == "league") {
    if (!isLeagueName(value)) {
      return "league name " + quoted(value) + " must be 1 to 32 letters, digits, '-', '_' or '.'";
    }
    return setOnce(reader.league, setting, value);
  }
  if (setting == "board-tag") {
    if (!isBoardTag(value)) {
      return "board tag " + quoted(value) + " must be 1 to 16 letters, digits, '-' or '_'";
    }
    return setOnce(reader.boardTag, setting, value);
  }
  if (setting == "secret-key") {
    if (!isKeyPath(value)) return "secret-key must be a path of up to 255 characters, no blanks";
    return setOnce(reader.keyFile, setting, value);
  }
  return "unknown setting " + quoted(setting);
}

ParsedConfig failure(std::string error, std::size_t line = 0) {
  return ParsedConfig{std::nullopt, std::move(error), line};
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

ParsedConfig parseLeagueConfig(std::string_view text) {
  if (text.size() > kLargestConfigFile) return failure("larger than 256 KiB");
  ConfigReader reader;
  std::vector<std::string_view> lines = linesOf(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty() || line.front() == kCommentMark) continue;
    if (std::optional<std::string> error = readLine(reader, line)) {
      return failure(*error, i + 1);
    }
  }
  if (!reader.league) return failure("no league line (league NAME)");
  if (!reader.boardTag) return failure("no board-tag line (board-tag TAG)");
  if (reader.roster.count(*reader.boardTag) == 0) {
    return failure("this board (" + *reader.boardTag + ") is not on the roster");
  }
  LeagueConfig config;
  config.league = std::move(*reader.league);
  config.boardTag = std::move(*reader.boardTag);
  config.keyFile = reader.keyFile ? *reader.keyFile : std::string(kDefaultKeyFileName);
  config.roster = std::move(reader.roster);
  return ParsedConfig{std::move(config), {}, 0};
}

LoadedConfig loadLeagueConfig(const std::filesystem::path& doorDirectory) {
  const std::filesystem::path path =
      platform::files::resolveFileName(doorDirectory, kConfigFileName);
  LoadedConfig loaded;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return loaded;
  loaded.present = true;
  const std::string name = path.filename().string();
  std::string whyNot;
  std::optional<std::string> text =
      platform::files::readWholeFile(path, kLargestConfigFile, &whyNot);
  if (!text) {
    loaded.error = name + ": " + whyNot;
    return loaded;
  }
  ParsedConfig parsed = parseLeagueConfig(*text);
  if (!parsed.config) {
    loaded.error = parsed.line == 0
                       ? name + ": " + parsed.error
                       : name + " line " + std::to_string(parsed.line) + ": " + parsed.error;
    return loaded;
  }
  loaded.config = std::move(parsed.config);
  return loaded;
}

}  // namespace gax::league
