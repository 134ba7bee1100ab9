#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "league/league_config.h"
#include "league/signing.h"

// This board as a member of its league: the configuration and the board's own key.
namespace gax::league {

struct LeagueBoard {
  LeagueConfig config;
  SigningKey key;  // the newest key of the key file: the one new games are signed with
  // The first sequence the key signs: the roster's, or for a key the roster does not
  // name yet the one --league-keygen gave it.
  std::uint64_t keyFrom = 1;
  bool keyOnRoster = true;  // the roster names the key for the board's next games
};

struct LoadedBoard {
  std::optional<LeagueBoard> board;
  std::string error;     // names the file
  bool present = false;  // the door directory holds a league configuration
};

// gaxleague.cfg and the secret key file it names (relative to the door directory).
// The key file must be readable by its owner alone, and one of its keys must be a key
// of this board on the roster.
LoadedBoard loadLeagueBoard(const std::filesystem::path& doorDirectory);

// The key file a new key goes to: the configuration's, or gaxleague.key when there is
// no configuration yet (the coordinator needs the public key to make one).
std::filesystem::path keyFileFor(const std::filesystem::path& doorDirectory);

struct NewKey {
  bool made = false;
  bool next = false;          // the board had a key: this one signs its games from now on
  std::string publicKeyLine;  // "board TAG PUBLICKEY [from N]", for the coordinator's roster
  std::string error;
  std::filesystem::path keyFile;
};
// Makes a key pair and writes it to the secret key file with mode 0600; an existing
// key file is never replaced. With `next`, a board with a key file gets its next key
// instead, added after the keys it has (none is ever dropped), that signs from the
// sequence after the last one its journal used: `lastSequence`. The secret is neither
// shown nor returned. A first key of a board whose journal holds games signs after them.
NewKey makeBoardKey(const std::filesystem::path& doorDirectory, std::uint64_t lastSequence,
                    bool next = false);

// The roster lines of the board's keys, oldest first (--league-key).
struct KeyLines {
  std::vector<std::string> lines;
  std::string error;
};
KeyLines boardKeyLines(const std::filesystem::path& doorDirectory);

// A secret key file holds one key a line, the oldest first, each with the sequence it
// signs from when that is not 1:
//   gax-league-secret-key 1 SEED-HEX [from N]
struct SecretKey {
  SigningKey key;
  std::uint64_t from = 1;
};
std::string formatSecretKeyLine(const SigningKey& key, std::uint64_t from = 1);
std::string formatSecretKeyFile(const SigningKey& key);
std::optional<SigningKey> parseSecretKeyFile(std::string_view text);
// Every key of the file; nothing when any line is not a key.
std::optional<std::vector<SecretKey>> parseSecretKeys(std::string_view text);

}  // namespace gax::league
