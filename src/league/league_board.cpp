#include "league/league_board.h"

#include "league/league_text.h"
#include "platform/files/private_file.h"

namespace gax::league {

namespace {

constexpr std::string_view kSecretKeyPreamble = "gax-league-secret-key 1 ";
constexpr std::size_t kLargestKeyFile = 256;
constexpr std::string_view kTagPlaceholder = "TAG";

std::filesystem::path inDoorDirectory(const std::filesystem::path& doorDirectory,
                                      const std::filesystem::path& file) {
  return file.is_absolute() ? file : doorDirectory / file;
}

}  // namespace

std::string formatSecretKeyFile(const SigningKey& key) {
  return std::string(kSecretKeyPreamble) + toHex(key.seed()) + "\n";
}

std::optional<SigningKey> parseSecretKeyFile(std::string_view text) {
  if (text.substr(0, kSecretKeyPreamble.size()) != kSecretKeyPreamble) return std::nullopt;
  text.remove_prefix(kSecretKeyPreamble.size());
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::optional<std::string> seed = fromHex(text, kSeedBytes);
  if (!seed) return std::nullopt;
  std::optional<SigningKey> key = SigningKey::fromSeed(*seed);
  std::fill(seed->begin(), seed->end(), '\0');
  return key;
}

LoadedBoard loadLeagueBoard(const std::filesystem::path& doorDirectory) {
  LoadedBoard loaded;
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  loaded.present = config.present;
  if (!config.config) {
    loaded.error = config.error;
    return loaded;
  }
  const std::filesystem::path keyFile = inDoorDirectory(doorDirectory, config.config->keyFile);
  std::string whyNot;
  std::optional<std::string> text =
      platform::files::readPrivateFile(keyFile, kLargestKeyFile, &whyNot);
  std::optional<SigningKey> key;
  if (text) {
    key = parseSecretKeyFile(*text);
    std::fill(text->begin(), text->end(), '\0');
    if (!key) whyNot = "not a GAX league secret key";
  }
  if (!key) {
    loaded.error = "secret key " + keyFile.string() + ": " + whyNot;
    return loaded;
  }
  if (config.config->roster.at(config.config->boardTag) != key->publicKey()) {
    loaded.error = "secret key " + keyFile.string() + " is not the key of board " +
                   config.config->boardTag + " on the roster";
    return loaded;
  }
  loaded.board.emplace(LeagueBoard{std::move(*config.config), std::move(*key)});
  return loaded;
}

std::filesystem::path keyFileFor(const std::filesystem::path& doorDirectory) {
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  if (config.config) return inDoorDirectory(doorDirectory, config.config->keyFile);
  return doorDirectory / kDefaultKeyFileName;
}

NewKey makeBoardKey(const std::filesystem::path& doorDirectory) {
  NewKey made;
  LoadedConfig config = loadLeagueConfig(doorDirectory);
  if (config.present && !config.config) {
    made.error = config.error;
    return made;
  }
  made.keyFile = config.config ? inDoorDirectory(doorDirectory, config.config->keyFile)
                               : doorDirectory / kDefaultKeyFileName;
  const SigningKey key = SigningKey::generate();
  std::string secret = formatSecretKeyFile(key);
  std::string whyNot;
  made.made = platform::files::createPrivateFile(made.keyFile, secret, &whyNot);
  std::fill(secret.begin(), secret.end(), '\0');
  if (!made.made) {
    made.error = made.keyFile.string() + ": " + whyNot;
    return made;
  }
  const std::string tag = config.config ? config.config->boardTag : std::string(kTagPlaceholder);
  made.publicKeyLine = "board " + tag + " " + toHex(key.publicKey());
  return made;
}

}  // namespace gax::league
