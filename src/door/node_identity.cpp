/*
 * Gives a node a name for messages and for files. nodeIdentity keeps the session's node number
 * only when it is above 0; without one, describe and fileName fall back on the drop file's path.
 * The path is hashed as it is spelled, so two spellings of one file give different file names.
 */
#include "door/node_identity.h"

#include <array>

#include "door/drop_text.h"
#include "platform/text/printable_text.h"

namespace gax::door {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;
constexpr int kHashHexDigits = 16;
constexpr int kBitsPerHexDigit = 4;
constexpr std::uint64_t kHexDigitMask = 0xF;
constexpr std::string_view kHexDigits = "0123456789abcdef";

// FNV-1a: the same name for the same path in every run and every build, which a
// library hash does not promise.
std::uint64_t pathHash(const std::string& text) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (char c : text) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed and change
    // the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string hexDigits(std::uint64_t value) {
  std::string text(kHashHexDigits, '0');
  // Filled from the last place backwards, so unused places keep their zeros: 31 ends in "1f" after
  // fourteen zeros.
  for (int digit = kHashHexDigits - 1; digit >= 0; --digit) {
    text[static_cast<std::size_t>(digit)] = kHexDigits[value & kHexDigitMask];
    value >>= kBitsPerHexDigit;
  }
  return text;
}

}  // namespace

std::string NodeIdentity::describe() const {
  if (number) return "node " + std::to_string(*number);
  return "the node of " + platform::text::printableText(dropFile.string());
}

std::string NodeIdentity::fileName(std::string_view prefix, std::string_view extension) const {
  std::string name(prefix);
  // The dash keeps a hash that happens to hold only decimal digits from looking like a node
  // number.
  name += number ? std::to_string(*number) : "-" + hexDigits(pathHash(dropFile.string()));
  name += extension;
  return name;
}

std::optional<NodeIdentity> nodeIdentity(const DoorSession& session) {
  if (session.dropFile.empty()) return std::nullopt;
  std::optional<std::int32_t> number;
  if (session.nodeNumber > 0) number = session.nodeNumber;
  return NodeIdentity{number, session.dropFile};
}

}  // namespace gax::door
