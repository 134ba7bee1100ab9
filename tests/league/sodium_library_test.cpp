/*
 * Exercises the run-time loading of libsodium from a library name, which gives either a table of
 * function pointers or a text saying why there is none. The first tests call the loader directly,
 * once with the system's library and then with names that must fail. The later ones go through
 * what is built on it: signing and verifying with a known key, and the stop that ends the process
 * when the library cannot be had.
 */
#include "league/sodium_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "doubles/temp_directory.h"
#include "league/signing.h"

namespace gax::league {
namespace {

TEST(SodiumLibrary, TheSystemsLibraryLoadsWithEveryFunction) {
  SodiumLoad load = loadSodium(kSodiumLibrary);
  ASSERT_TRUE(load.functions.has_value()) << load.whyNot;
  const SodiumFunctions& f = *load.functions;
  // The pointers differ in type, so each is cast to const void* to share one list. A function
  // added to the table is checked here only once it is listed too.
  for (const void* function :
       {reinterpret_cast<const void*>(f.init), reinterpret_cast<const void*>(f.memzero),
        reinterpret_cast<const void*>(f.randomBytes), reinterpret_cast<const void*>(f.seedKeypair),
        reinterpret_cast<const void*>(f.signDetached),
        reinterpret_cast<const void*>(f.verifyDetached), reinterpret_cast<const void*>(f.hashInit),
        reinterpret_cast<const void*>(f.hashUpdate), reinterpret_cast<const void*>(f.hashFinal)}) {
    EXPECT_NE(function, nullptr);
  }
}

TEST(SodiumLibrary, WhyNotSaysWhatIsMissing) {
  struct Case {
    const char* library;
    const char* said;
  };
  const Case cases[] = {
      {"libgax-missing-sodium.so.0", "libgax-missing-sodium.so.0"},
      // A library that loads but is not libsodium: the first function it lacks.
      {"libc.so.6", "the library has no sodium_init"},
  };
  for (const Case& c : cases) {
    SodiumLoad load = loadSodium(c.library);
    EXPECT_FALSE(load.functions.has_value()) << c.library;
    EXPECT_NE(load.whyNot.find(c.said), std::string::npos) << load.whyNot;
  }
}

// Each pair of digits becomes one byte, so "9d61" gives 0x9d and 0x61. An odd last digit is
// dropped.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
  }
  return bytes;
}

// The first Ed25519 test vector of RFC 8032 (an empty message), through the library
// that the first use loaded.
TEST(SodiumLibrary, SignsTheKnownVectorThroughTheLoadedLibrary) {
  std::optional<SigningKey> key = SigningKey::fromSeed(
      fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->publicKey(),
            fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  const std::string signature = key->sign("");
  // Ed25519 signatures are deterministic, so the same seed and message can be compared byte for
  // byte.
  EXPECT_EQ(signature, fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                               "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
  EXPECT_TRUE(verifySignature("", signature, key->publicKey()));
  EXPECT_FALSE(verifySignature("x", signature, key->publicKey()));
}

// Without the library the door stops, saying why where the sysop looks: on standard
// error and in the door's bbs.log.
TEST(SodiumLibraryDeathTest, WithoutTheLibraryTheDoorStopsAndLogsWhy) {
  testing::TempDirectory door;
  // The statement runs in a child process, so neither the exit nor the changed working directory
  // reaches this one. The log stays on disk for the parent to read below.
  EXPECT_EXIT(
      {
        std::filesystem::current_path(door.path());
        stopWithoutSodium("libsodium.so.23: cannot open shared object file");
      },
      ::testing::ExitedWithCode(1),
      "gax: the league's signatures need libsodium, which could not be loaded: "
      "libsodium.so.23: cannot open shared object file");
  std::ifstream log(door.path() / "bbs.log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line)) << "no bbs.log";
  EXPECT_NE(line.find("need libsodium, which could not be loaded: libsodium.so.23"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace gax::league
