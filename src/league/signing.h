#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Ed25519 signatures through libsodium: a board signs what it played, every board
// checks what it learns against the roster's public keys.
namespace gax::league {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSeedBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

// A board's signing key: the secret seed and the public key that goes with it. The
// seed is wiped when the key goes.
class SigningKey {
 public:
  // A fresh key from the system's random source.
  static SigningKey generate();
  // The key of a 32-byte seed; nothing for a seed of another length.
  static std::optional<SigningKey> fromSeed(std::string_view seed);
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&& other) noexcept;
  ~SigningKey();

  const std::string& publicKey() const { return publicKey_; }
  const std::string& seed() const { return seed_; }
  // The 64-byte signature of `message`.
  std::string sign(std::string_view message) const;

 private:
  SigningKey() = default;
  std::string seed_;
  std::string secretKey_;
  std::string publicKey_;
};

// A digest (BLAKE2b) of bytes given in pieces, for checking that what was written is
// what is read back.
class Digest {
 public:
  static constexpr std::size_t kBytes = 16;
  Digest();
  void add(std::string_view bytes);
  // The digest of everything added; the digest starts anew afterwards.
  std::string finish();

 private:
  static constexpr std::size_t kStateBytes = 384;  // room for libsodium's state
  // libsodium aligns its hash state to 64 bytes.
  alignas(64) unsigned char state_[kStateBytes];
};

// True when `signature` is a valid signature of `message` by `publicKey`.
bool verifySignature(std::string_view message, std::string_view signature,
                     std::string_view publicKey);

}  // namespace gax::league
