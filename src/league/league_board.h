#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "league/league_config.h"
#include "league/signing.h"

// This board as a member of its league: the configuration and the board's own key.
namespace gax::league {

struct LeagueBoard {
  LeagueConfig config;
  SigningKey key;
};

struct LoadedBoard {
  std::optional<LeagueBoard> board;
  std::string error;     // names the file
  bool present = false;  // the door directory holds a league configuration
};

// gaxleague.cfg and the secret key file it names (relative to the door directory).
// The key must be readable by its owner alone, and must be the key of this board's
// roster line.
LoadedBoard loadLeagueBoard(const std::filesystem::path& doorDirectory);

// The key file a new key goes to: the configuration's, or gaxleague.key when there is
// no configuration yet (the coordinator needs the public key to make one).
std::filesystem::path keyFileFor(const std::filesystem::path& doorDirectory);

struct NewKey {
  bool made = false;
  std::string publicKeyLine;  // "board TAG PUBLICKEY", for the coordinator's roster
  std::string error;
  std::filesystem::path keyFile;
};
// Makes a key pair and writes the secret key file with mode 0600; an existing file is
// never replaced. The secret is neither shown nor returned.
NewKey makeBoardKey(const std::filesystem::path& doorDirectory);

// The secret key file's text for a seed, and the seed back from it.
std::string formatSecretKeyFile(const SigningKey& key);
std::optional<SigningKey> parseSecretKeyFile(std::string_view text);

}  // namespace gax::league
