/*
 * Collects the libsodium functions the league calls into one table of pointers and hands it out
 * through sodium(). The table is built once, at the first call, either from functions linked into
 * the program or from the shared library opened at run time. Either way sodium_init has succeeded
 * before the table is given out. loadSodium reports a failure in its result, while sodium() ends
 * the process, so its callers need no check.
 */
#include "league/sodium_library.h"

#include <cstdio>
#include <cstdlib>

#include "door/text_display.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/shared_library.h"
#include "platform/posix/terminal_mode.h"

namespace gax::league {

namespace {

constexpr int kFailureStatus = 1;
// Where the door runs: bbs.log lies in its directory, the current one.
constexpr const char* kDoorDirectory = ".";

using platform::posix::SharedLibrary;

template <typename Function>
bool resolve(const SharedLibrary& library, const char* name, Function& into, std::string& whyNot) {
  // The target's type comes from the declaration in sodium.h, so a pointer found by name is called
  // with the signature that header gives.
  into = reinterpret_cast<Function>(library.symbol(name));
  if (into != nullptr) return true;
  whyNot = std::string("the library has no ") + name;
  return false;
}

// The chain stops at the first name not found, so whyNot tells that one, and the pointers after it
// stay null: on false the table must not be used.
bool resolveAll(const SharedLibrary& handle, SodiumFunctions& functions, std::string& whyNot) {
  return resolve(handle, "sodium_init", functions.init, whyNot) &&
         resolve(handle, "sodium_memzero", functions.memzero, whyNot) &&
         resolve(handle, "randombytes_buf", functions.randomBytes, whyNot) &&
         resolve(handle, "crypto_sign_seed_keypair", functions.seedKeypair, whyNot) &&
         resolve(handle, "crypto_sign_detached", functions.signDetached, whyNot) &&
         resolve(handle, "crypto_sign_verify_detached", functions.verifyDetached, whyNot) &&
         resolve(handle, "crypto_generichash_init", functions.hashInit, whyNot) &&
         resolve(handle, "crypto_generichash_update", functions.hashUpdate, whyNot) &&
         resolve(handle, "crypto_generichash_final", functions.hashFinal, whyNot);
}

}  // namespace

SodiumLoad loadSodium(const char* library) {
  SodiumLoad load;
  // This handle goes at return while the pointers live on, so they rely on the object staying
  // mapped.
  const std::optional<SharedLibrary> loaded = SharedLibrary::open(library, load.whyNot);
  if (!loaded) return load;
  SodiumFunctions functions;
  if (!resolveAll(*loaded, functions, load.whyNot)) return load;
  // sodium_init fails only when the system has no source of randomness, without which
  // no key can be made safely.
  if (functions.init() < 0) {
    load.whyNot = "libsodium found no source of randomness";
    return load;
  }
  // Set last, so that a load with functions in it has every pointer found and the library
  // initialised.
  load.functions = functions;
  return load;
}

void stopWithoutSodium(std::string_view whyNot) {
  const std::string message =
      "the league's signatures need libsodium, which could not be loaded: " + std::string(whyNot);
  platform::posix::PosixClock clock;
  door::logLineAt(kDoorDirectory, clock, message);
  // The terminal first, so that the message is shown on a terminal in its own mode.
  platform::posix::restoreAllTerminals();
  std::fprintf(stderr, "gax: %s\n", message.c_str());
  // std::exit does not unwind the stack: destructors of the callers' local objects do not run, so
  // nothing needed before the end can be left to them.
  std::exit(kFailureStatus);
}

#ifdef GAX_SODIUM_LINKED
// A program linked whole (static) carries libsodium in itself: no loading.
const SodiumFunctions& sodium() {
  static const SodiumFunctions functions = [] {
    // The order is that of the fields in SodiumFunctions. memzero and randomBytes have the same
    // type, so swapping those two would still compile.
    SodiumFunctions linked{&::sodium_init,
                           &::sodium_memzero,
                           &::randombytes_buf,
                           &::crypto_sign_seed_keypair,
                           &::crypto_sign_detached,
                           &::crypto_sign_verify_detached,
                           &::crypto_generichash_init,
                           &::crypto_generichash_update,
                           &::crypto_generichash_final};
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (linked.init() < 0) stopWithoutSodium("libsodium found no source of randomness");
    return linked;
  }();
  return functions;
}
#else
const SodiumFunctions& sodium() {
  static const SodiumFunctions functions = [] {
    SodiumLoad load = loadSodium(kSodiumLibrary);
    if (!load.functions) stopWithoutSodium(load.whyNot);
    return *load.functions;
  }();
  return functions;
}
#endif

}  // namespace gax::league
