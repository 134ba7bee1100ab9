#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gax::platform::text {

// Appends the Unicode character that code page 437 shows for `byte` (128 to 255),
// encoded in UTF-8; a byte below 128 is appended as it is.
void appendCp437AsUtf8(std::uint8_t byte, std::string& out);
// Code page 437 text as UTF-8, each byte as appendCp437AsUtf8 gives it.
std::string utf8FromCp437Text(std::string_view text);

// The code page 437 byte that shows the Unicode character `codePoint`: itself below 128,
// the byte of code page 437's upper half that shows it, or nothing where there is none.
std::optional<std::uint8_t> cp437ByteFor(char32_t codePoint);

}  // namespace gax::platform::text
