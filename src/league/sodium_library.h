#pragma once

#include <sodium.h>

#include <optional>
#include <string>
#include <string_view>

// libsodium, loaded when a board first signs, verifies or digests: a node that plays no
// league game never maps it, and so carries none of its relocated data. The system's
// shared library is the one loaded, so that its security updates reach the program.
namespace gax::league {

// The name the shared object is loaded by: the soname of the library that these
// headers come with, found when the program is configured.
inline constexpr const char* kSodiumLibrary = GAX_SODIUM_SONAME;

// The functions of libsodium that the league calls, ready to call.
struct SodiumFunctions {
  decltype(&::sodium_init) init = nullptr;
  decltype(&::sodium_memzero) memzero = nullptr;
  decltype(&::randombytes_buf) randomBytes = nullptr;
  decltype(&::crypto_sign_seed_keypair) seedKeypair = nullptr;
  decltype(&::crypto_sign_detached) signDetached = nullptr;
  decltype(&::crypto_sign_verify_detached) verifyDetached = nullptr;
  decltype(&::crypto_generichash_init) hashInit = nullptr;
  decltype(&::crypto_generichash_update) hashUpdate = nullptr;
  decltype(&::crypto_generichash_final) hashFinal = nullptr;
};

struct SodiumLoad {
  std::optional<SodiumFunctions> functions;
  // Why there are none: the loader's own words.
  std::string whyNot;
};

// Loads `library` and finds every function in it, initialised (sodium_init); the
// object stays loaded for the rest of the run.
SodiumLoad loadSodium(const char* library);

// The stop when libsodium cannot be loaded: the reason on standard error and in the
// bbs.log of the current directory (the door's), every terminal put back, status 1.
[[noreturn]] void stopWithoutSodium(std::string_view whyNot);

// The functions of the system's libsodium, loaded at the first call. Without them no
// league record can be signed or checked: the program stops, saying why on standard
// error and in bbs.log, with every terminal put back as it was found.
const SodiumFunctions& sodium();

}  // namespace gax::league
