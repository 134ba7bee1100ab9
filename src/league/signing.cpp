/*
 * Wraps libsodium's Ed25519 signatures and its generic hash for callers that hold bytes in
 * strings. A key pair is derived from a seed, signs messages, and overwrites its secret strings
 * when it is replaced or destroyed. Checking a signature needs only the public key, and the hash
 * takes its input in pieces.
 */
#include "league/signing.h"

#include <utility>

#include "league/sodium_library.h"

namespace gax::league {

namespace {

// The library gets bare pointers and assumes its own sizes, so a differing constant would let it
// run past a buffer.
static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSeedBytes == crypto_sign_SEEDBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

void wipe(std::string& secret) {
  // Overwriting comes first because clear() only resets the length and leaves the bytes in memory.
  if (!secret.empty()) sodium().memzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

SigningKey SigningKey::generate() {
  std::string seed(kSeedBytes, '\0');
  sodium().randomBytes(seed.data(), seed.size());
  std::optional<SigningKey> key = fromSeed(seed);
  wipe(seed);
  // Dereferenced unchecked: fromSeed gives nothing only for a wrong length, and this seed has
  // kSeedBytes.
  return std::move(*key);
}

std::optional<SigningKey> SigningKey::fromSeed(std::string_view seed) {
  if (seed.size() != kSeedBytes) return std::nullopt;
  SigningKey key;
  key.seed_.assign(seed);
  key.secretKey_.assign(crypto_sign_SECRETKEYBYTES, '\0');
  key.publicKey_.assign(kPublicKeyBytes, '\0');
  sodium().seedKeypair(bytesOf(key.publicKey_), bytesOf(key.secretKey_), bytesOf(seed));
  return key;
}

SigningKey::SigningKey(SigningKey&& other) noexcept
    : seed_(std::move(other.seed_)),
      secretKey_(std::move(other.secretKey_)),
      publicKey_(std::move(other.publicKey_)) {
  wipe(other.seed_);
  wipe(other.secretKey_);
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
  if (this != &other) {
    // The old secrets are overwritten while this object still owns their buffers, which the
    // assignments may release.
    wipe(seed_);
    wipe(secretKey_);
    seed_ = std::move(other.seed_);
    secretKey_ = std::move(other.secretKey_);
    publicKey_ = std::move(other.publicKey_);
    wipe(other.seed_);
    wipe(other.secretKey_);
  }
  return *this;
}

SigningKey::~SigningKey() {
  wipe(seed_);
  wipe(secretKey_);
}

std::string SigningKey::sign(std::string_view message) const {
  std::string signature(kSignatureBytes, '\0');
  // No key length is passed, so a moved-from key, its secretKey_ emptied, must not sign.
  sodium().signDetached(bytesOf(signature), nullptr, bytesOf(message), message.size(),
                        bytesOf(secretKey_));
  return signature;
}

static_assert(sizeof(crypto_generichash_state) <= sizeof(Digest));

Digest::Digest() {
  sodium().hashInit(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, kBytes);
}

void Digest::add(std::string_view bytes) {
  sodium().hashUpdate(reinterpret_cast<crypto_generichash_state*>(state_), bytesOf(bytes),
                      bytes.size());
}

std::string Digest::finish() {
  std::string digest(kBytes, '\0');
  auto* state = reinterpret_cast<crypto_generichash_state*>(state_);
  sodium().hashFinal(state, bytesOf(digest), digest.size());
  // Finalizing uses up the state; starting afresh makes add("a"), finish(), add("b"), finish() end
  // with the digest of "b" alone.
  sodium().hashInit(state, nullptr, 0, kBytes);
  return digest;
}

bool verifySignature(std::string_view message, std::string_view signature,
                     std::string_view publicKey) {
  // Lengths are checked first because verifyDetached is told only the message's.
  if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes) return false;
  return sodium().verifyDetached(bytesOf(signature), bytesOf(message), message.size(),
                                 bytesOf(publicKey)) == 0;
}

}  // namespace gax::league
