#include "league/league_config.h"

#include <algorithm>
#include <set>
#include <vector>

#include "league/league_entry.h"
#include "league/league_text.h"
#include "league/signing.h"
#include "platform/files/bounded_read.h"
#include "platform/files/text_files.h"

namespace gax::league {

namespace {

constexpr char kCommentMark = '#';
constexpr unsigned char kDeleteByte = 127;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFromWord = "from";
constexpr std::size_t kPlainRosterFields = 3;
constexpr std::size_t kRangedRosterFields = 5;

struct ConfigReader {
  std::optional<std::string> league;
  std::optional<std::string> boardTag;
  std::optional<std::string> keyFile;
  Roster roster;
  std::set<std::string> publicKeys;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The words of a configuration line: blanks and tabs between them in any number, and
// around them, as a sysop's editor leaves them. Nothing for a line with another control
// byte.
std::optional<std::vector<std::string_view>> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if ((byte < ' ' || byte == kDeleteByte) && !isBlank(line[at])) return std::nullopt;
    if (isBlank(line[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end]) &&
           static_cast<unsigned char>(line[end]) >= ' ' &&
           static_cast<unsigned char>(line[end]) != kDeleteByte) {
      ++end;
    }
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool isKeyPath(std::string_view path) {
  if (path.empty() || path.size() > kLongestKeyPath) return false;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Leaves the printable ASCII characters without the blank, so a path with a control character
    // or a byte above 126 is refused.
    if (byte < '!' || byte > '~') return false;
  }
  return true;
}

// Sets a setting that may be given once; the error, or nothing.
std::optional<std::string> setOnce(std::optional<std::string>& setting, std::string_view name,
                                   std::string_view value) {
  // A second line is an error even when it repeats the same value.
  if (setting) return std::string(name) + " given twice";
  setting = std::string(value);
  return std::nullopt;
}

std::optional<std::string> readRosterLine(ConfigReader& reader,
                                          const std::vector<std::string_view>& fields) {
  ParsedRosterLine parsed = parseRosterLine(fields);
  if (!parsed.error.empty()) return parsed.error;
  const std::string& tag = parsed.board;
  BoardKeys& keys = reader.roster[tag];
  for (const RosterKey& key : keys) {
    if (key.from == parsed.key.from) {
      return "board " + tag + " has two keys that sign from sequence " + std::to_string(key.from) +
             " (each range has one key)";
    }
  }
  if (!reader.publicKeys.insert(parsed.key.publicKey).second) {
    return "board " + tag + " has a public key that is on the roster already";
  }
  if (keys.empty() && reader.roster.size() > kMostRosterBoards) {
    return "more than " + std::to_string(kMostRosterBoards) + " boards on the roster";
  }
  if (keys.size() == kMostKeysPerBoard) {
    return "board " + tag + " has more than " + std::to_string(kMostKeysPerBoard) + " keys";
  }
  keys.push_back(std::move(parsed.key));
  std::sort(keys.begin(), keys.end(),
            [](const RosterKey& a, const RosterKey& b) { return a.from < b.from; });
  return std::nullopt;
}

std::optional<std::string> readLine(ConfigReader& reader, std::string_view line) {
  if (line.size() > kLongestLine) return "line too long";
  std::optional<std::vector<std::string_view>> fields = wordsOf(line);
  if (!fields) return "settings are words separated by blanks, without control characters";
  if (fields->empty()) return std::nullopt;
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

// Takes both kinds of line end: "a\r\nb\n" gives "a" and "b", with no empty line after the last
// line end. Empty lines in between are kept, so that an index plus 1 is the line's number in the
// file.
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

ParsedRosterLine parseRosterLine(const std::vector<std::string_view>& fields) {
  ParsedRosterLine parsed;
  const bool ranged = fields.size() == kRangedRosterFields && fields[3] == kFromWord;
  if (fields.size() != kPlainRosterFields && !ranged) {
    parsed.error = "a roster line is: board TAG PUBLICKEY [from SEQUENCE]";
    return parsed;
  }
  if (!isBoardTag(fields[1])) {
    parsed.error =
        "board tag " + quoted(fields[1]) + " must be 1 to 16 letters, digits, '-' or '_'";
    return parsed;
  }
  parsed.board = fields[1];
  std::optional<std::string> key = fromHex(fields[2], kPublicKeyBytes);
  if (!key) {
    parsed.error = "public key of " + parsed.board + " must be 64 lower-case hex digits";
    return parsed;
  }
  parsed.key.publicKey = std::move(*key);
  if (ranged) {
    std::optional<std::uint64_t> from = parseDecimal(fields[4], kLargestSequence);
    if (!from || *from == 0) {
      parsed.error = "the first sequence of a key of " + parsed.board +
                     " must be a whole number from 1, without leading zeros";
      return parsed;
    }
    parsed.key.from = *from;
  }
  return parsed;
}

const RosterKey* keyFor(const Roster& roster, std::string_view board, std::uint64_t sequence) {
  auto member = roster.find(std::string(board));
  if (member == roster.end()) return nullptr;
  const RosterKey* found = nullptr;
  for (const RosterKey& key : member->second) {
    if (key.from <= sequence) found = &key;
  }
  return found;
}

const RosterKey* latestKeyOf(const Roster& roster, std::string_view board) {
  auto member = roster.find(std::string(board));
  if (member == roster.end() || member->second.empty()) return nullptr;
  return &member->second.back();
}

std::string rosterLine(std::string_view board, const RosterKey& key) {
  std::string line = "board " + std::string(board) + " " + toHex(key.publicKey);
  if (key.from != 1) line += " " + std::string(kFromWord) + " " + std::to_string(key.from);
  return line;
}

std::string rosterText(const Roster& roster) {
  std::string text;
  for (const auto& [board, keys] : roster) {
    for (const RosterKey& key : keys) text += rosterLine(board, key) + "\n";
  }
  return text;
}

ParsedConfig parseLeagueConfig(std::string_view text) {
  if (text.size() > kLargestConfigFile) return failure("larger than 256 KiB");
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  ConfigReader reader;
  std::vector<std::string_view> lines = linesOf(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == kCommentMark) continue;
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
