/*
 * Loads a board's signing keys from its secret key file, makes new ones and produces their public
 * roster lines. Loading reads the configuration first, finds the key file through it, then matches
 * the file's keys against the roster by public key. Reading goes through readKeyFile, which hands
 * back an empty optional and a reason that ends up in the error text of the result. The file keeps
 * its keys in rising order of first sequence, so the last is the newest; both loading and key
 * making depend on that.
 */
#include "league/league_board.h"

#include <algorithm>
#include <system_error>

#include "league/league_entry.h"
#include "league/league_text.h"
#include "platform/files/private_file.h"

namespace gax::league {

namespace {

constexpr std::string_view kSecretKeyPreamble = "gax-league-secret-key 1 ";
constexpr std::string_view kFromPart = " from ";
// Room for every key a board may have, each line well under 128 bytes.
constexpr std::size_t kLargestKeyFile = kMostKeysPerBoard * 128;
constexpr std::string_view kTagPlaceholder = "TAG";
constexpr std::string_view kNextKeySuffix = ".next";
constexpr char kLineEnd = '\n';

// A relative file is taken from the door directory rather than the process's working directory; an
// absolute one is used as given.
std::filesystem::path inDoorDirectory(const std::filesystem::path& doorDirectory,
                                      const std::filesystem::path& file) {
  return file.is_absolute() ? file : doorDirectory / file;
}

// Sets each character to zero in place and keeps the length, so it belongs after the last use of
// the text.
void wipeText(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
}

// Reads one line without its line end: the preamble, the seed in hex and perhaps a first sequence.
// A line ending in " from 41" gives 41, while one that stops after the seed gives 1. The number is
// cut off before the hex is decoded, because fromHex is to see the seed alone.
std::optional<SecretKey> parseSecretKeyLine(std::string_view line) {
  if (!line.starts_with(kSecretKeyPreamble)) return std::nullopt;
  line.remove_prefix(kSecretKeyPreamble.size());
  std::uint64_t from = 1;
  const std::size_t fromAt = line.find(kFromPart);
  if (fromAt != std::string_view::npos) {
    std::optional<std::uint64_t> parsed =
        parseDecimal(line.substr(fromAt + kFromPart.size()), kLargestSequence);
    // Sequences start at 1, so a written 0 is refused rather than read as the default.
    if (!parsed || *parsed == 0) return std::nullopt;
    from = *parsed;
    line = line.substr(0, fromAt);
  }
  std::optional<std::string> seed = fromHex(line, kSeedBytes);
  if (!seed) return std::nullopt;
  std::optional<SigningKey> key = SigningKey::fromSeed(*seed);
  // Wiped before the key is checked, so that a failed build passes through here too.
  wipeText(*seed);
  if (!key) return std::nullopt;
  return SecretKey{std::move(*key), from};
}

// The keys of the key file, or nothing with why not.
std::optional<std::vector<SecretKey>> readKeyFile(const std::filesystem::path& keyFile,
                                                  std::string* whyNot) {
  std::optional<std::string> text = platform::files::readPrivateFile(keyFile, kLargestKeyFile, whyNot);
  if (!text) return std::nullopt;
  std::optional<std::vector<SecretKey>> keys = parseSecretKeys(*text);
  wipeText(*text);
  // This reason covers text that was read but did not parse; a failed read has already returned
  // above.
  if (!keys) *whyNot = "not a GAX league secret key";
  return keys;
}

// The first sequence `key` signs for `board`: the roster's when it names the key.
const RosterKey* rosterEntryOf(const LeagueConfig& config, const std::string& publicKey) {
  // Searches only the keys listed under this board's own tag. The pointer leads into
  // config.roster, so it must not be followed once the configuration is moved or its roster
  // changes; null means the tag or the key is absent.
  auto member = config.roster.find(config.boardTag);
  if (member == config.roster.end()) return nullptr;
  for (const RosterKey& key : member->second) {
    if (key.publicKey == publicKey) return &key;
  }
  return nullptr;
}

// Looks at the path itself and not at what a link points to, so a dangling symbolic link counts as
// a file that is there.
bool fileExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The key file again with `line` after its keys: written beside it with mode 0600, then
// renamed over it, so that a crash leaves the old file or the new one.
bool addKeyLine(const std::filesystem::path& keyFile, const std::vector<SecretKey>& keys,
                const std::string& line, std::string* whyNot) {
  std::string text;
  // Each held key is written again with its own first sequence, ahead of the new line. The caller
  // must pass a line with a later sequence, or parseSecretKeys will refuse the result.
  for (const SecretKey& key : keys) text += formatSecretKeyLine(key.key, key.from);
  text += line;
  // The new file has to lie in the same directory, since a rename can replace a file in one step
  // only within one filesystem.
  const std::filesystem::path next = keyFile.string() + std::string(kNextKeySuffix);
  const bool written = platform::files::createPrivateFile(next, text, whyNot);
  wipeText(text);
  if (!written) return false;
  std::error_code error;
  std::filesystem::rename(next, keyFile, error);
  if (error) {
    std::filesystem::remove(next, error);
    *whyNot = "cannot replace it: " + error.message();
    return false;
  }
  return true;
}

}  // namespace

std::string formatSecretKeyLine(const SigningKey& key, std::uint64_t from) {
  std::string line = std::string(kSecretKeyPreamble) + toHex(key.seed());
  // A first sequence of 1 is left out, and the parser puts 1 back when the part is missing.
  if (from != 1) line += std::string(kFromPart) + std::to_string(from);
  return line + kLineEnd;
}

std::string formatSecretKeyFile(const SigningKey& key) {
  return formatSecretKeyLine(key);
}

// Takes one line a turn off the front of the text. The last line may lack its line end and a
// trailing carriage return is dropped, but one bad line, even a blank one, refuses the whole text.
// Empty text is refused as well, so a returned list holds at least one key and callers may use
// back() unchecked.
std::optional<std::vector<SecretKey>> parseSecretKeys(std::string_view text) {
  std::vector<SecretKey> keys;
  while (!text.empty()) {
    const std::size_t end = text.find(kLineEnd);
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<SecretKey> key = parseSecretKeyLine(line);
    if (!key || keys.size() == kMostKeysPerBoard) return std::nullopt;
    // First sequences must rise strictly: 1, 41, 90 is read, while 1, 41, 41 is refused because
    // two keys would start at the same game.
    if (!keys.empty() && key->from <= keys.back().from) return std::nullopt;
    keys.push_back(std::move(*key));
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

// For text that must hold exactly one key; a file that gained a second through makeBoardKey gives
// nothing here.
std::optional<SigningKey> parseSecretKeyFile(std::string_view text) {
  std::optional<std::vector<SecretKey>> keys = parseSecretKeys(text);
  if (!keys || keys->size() != 1) return std::nullopt;
  return std::move(keys->front().key);
}

LoadedBoard loadLeagueBoard(const std::filesystem::path& doorDirectory) {
  LoadedBoard loaded;
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  // Set before any return, so a caller can tell a door without a league from one whose
  // configuration or key failed to load.
  loaded.present = config.present;
  if (!config.config) {
    loaded.error = config.error;
    return loaded;
  }
  const std::filesystem::path keyFile = inDoorDirectory(doorDirectory, config.config->keyFile);
  std::string whyNot;
  std::optional<std::vector<SecretKey>> keys = readKeyFile(keyFile, &whyNot);
  if (!keys) {
    loaded.error = "secret key " + keyFile.string() + ": " + whyNot;
    return loaded;
  }
  // One known key is enough to load the board. After a next key is made, the board still loads on
  // the strength of the old one, although the new key is the one picked below.
  const bool anyOnRoster = std::any_of(keys->begin(), keys->end(), [&](const SecretKey& key) {
    return rosterEntryOf(*config.config, key.key.publicKey()) != nullptr;
  });
  if (!anyOnRoster) {
    loaded.error = "secret key " + keyFile.string() + " is not a key of board " +
                   config.config->boardTag + " on the roster";
    return loaded;
  }
  SecretKey& newest = keys->back();
  const RosterKey* named = rosterEntryOf(*config.config, newest.key.publicKey());
  // The roster's first sequence wins over the file's. It is copied out now because named points
  // into the configuration, which is moved into the board below; after that named is only compared
  // with null.
  const std::uint64_t from = named != nullptr ? named->from : newest.from;
  loaded.board.emplace(
      LeagueBoard{std::move(*config.config), std::move(newest.key), from, named != nullptr});
  return loaded;
}

// A configuration that fails to load falls back to the default name just as an absent one does, so
// boardKeyLines checks for that error before it calls this.
std::filesystem::path keyFileFor(const std::filesystem::path& doorDirectory) {
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  if (config.config) return inDoorDirectory(doorDirectory, config.config->keyFile);
  return doorDirectory / kDefaultKeyFileName;
}

NewKey makeBoardKey(const std::filesystem::path& doorDirectory, std::uint64_t lastSequence,
                    bool next) {
  NewKey made;
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  // A configuration that is there but does not load stops the work before any key is made. An
  // absent one is no error, as a first key may come before it.
  if (config.present && !config.config) {
    made.error = config.error;
    return made;
  }
  made.keyFile = config.config ? inDoorDirectory(doorDirectory, config.config->keyFile)
                               : doorDirectory / kDefaultKeyFileName;
  std::vector<SecretKey> keys;
  std::string whyNot;
  if (fileExists(made.keyFile) && !next) {
    made.error = made.keyFile.string() +
                 " is there already and is not replaced (--league-key prints its roster line; "
                 "--league-keygen --next makes the board's next key)";
    return made;
  }
  // Only a call with next gets here while a file is present. If its keys cannot be read the call
  // ends, because writing on would lose them.
  if (fileExists(made.keyFile)) {
    std::optional<std::vector<SecretKey>> held = readKeyFile(made.keyFile, &whyNot);
    if (!held) {
      made.error = made.keyFile.string() + ": " + whyNot + " (it is left as it is)";
      return made;
    }
    keys = std::move(*held);
  }
  // Follows what was found, not what was asked: next on a board without a key file makes an
  // ordinary first key.
  made.next = !keys.empty();
  // A next key signs the games after those journaled, and after every first sequence
  // of the keys the board has: each range has one key.
  // A first key of a board whose journal holds games (its key file was lost) signs
  // after them too: the old key's roster line keeps them.
  std::uint64_t from = lastSequence + 1;
  // With 40 games journaled and a newest key from 1, the new key signs from 41; with a newest key
  // from 50 it signs from 51, so the order in the file still rises.
  if (made.next) from = std::max(lastSequence, keys.back().from) + 1;
  const SigningKey key = SigningKey::generate();
  std::string line = formatSecretKeyLine(key, from);
  made.made = made.next ? addKeyLine(made.keyFile, keys, line, &whyNot)
                        : platform::files::createPrivateFile(made.keyFile, line, &whyNot);
  wipeText(line);
  if (!made.made) {
    made.error = made.keyFile.string() + ": " + whyNot;
    return made;
  }
  // Without a configuration the board's tag is not known, so the roster line carries TAG in its
  // place.
  const std::string tag = config.config ? config.config->boardTag : std::string(kTagPlaceholder);
  made.publicKeyLine = rosterLine(tag, RosterKey{from, key.publicKey()});
  return made;
}

KeyLines boardKeyLines(const std::filesystem::path& doorDirectory) {
  KeyLines result;
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  if (config.present && !config.config) {
    result.error = config.error;
    return result;
  }
  const std::filesystem::path keyFile = keyFileFor(doorDirectory);
  std::string whyNot;
  std::optional<std::vector<SecretKey>> keys = readKeyFile(keyFile, &whyNot);
  if (!keys) {
    result.error = "secret key " + keyFile.string() + ": " + whyNot;
    return result;
  }
  const std::string tag = config.config ? config.config->boardTag : std::string(kTagPlaceholder);
  for (const SecretKey& key : *keys) {
    // Prefers the roster's first sequence to the file's, as loadLeagueBoard does, so the printed
    // line agrees with what the board signs by.
    const RosterKey* named =
        config.config ? rosterEntryOf(*config.config, key.key.publicKey()) : nullptr;
    result.lines.push_back(
        rosterLine(tag, RosterKey{named != nullptr ? named->from : key.from, key.key.publicKey()}));
  }
  return result;
}

}  // namespace gax::league
