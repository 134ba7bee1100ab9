#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gax::platform {

// Stands for a character that code page 437 cannot show, and for bytes that are no
// UTF-8 character at all: one for each character, whatever its length in bytes.
inline constexpr std::uint8_t kNoSuchCharacter = '?';

// What the bytes at the start of some UTF-8 text hold, the first of them 128 or above.
struct Utf8Start {
  enum class Kind {
    Character,   // a whole character of `length` bytes
    Unfinished,  // all the bytes there are begin a character; more must follow
    Broken,      // the first `length` bytes begin a character that the next one breaks,
                 // or one byte that begins none: one broken character either way
  };
  Kind kind = Kind::Broken;
  std::size_t length = 1;
  char32_t codePoint = 0;
};

// Reads the character at the start of `bytes` by the rules of UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF. A broken character is as long as its
// longest start that some character could have, as Unicode advises for replacing it.
Utf8Start readUtf8Start(std::string_view bytes);

// The code page 437 byte that a typed character stands for; kNoSuchCharacter where
// code page 437 has none.
std::uint8_t cp437ForCharacter(char32_t codePoint);

// Text that is valid UTF-8 and holds a character above 127, in code page 437 (one byte
// for each character); nothing for any other text, which is code page 437 already.
std::optional<std::string> cp437FromUtf8Text(std::string_view text);

}  // namespace gax::platform
