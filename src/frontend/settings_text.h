#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gax::frontend {

// The text of a settings file made safe for Debian's toml++ 3.3, and back. That parser
// checks every character it meets between tokens, and in its error messages, for being
// a blank by a table that leaves gaps: for U+00A1 to U+0499 (every accented letter),
// U+2EDE to U+32D7 and U+FC36 to U+FEFE it reaches a point its code marks as never
// reached, which is undefined behaviour. So every character from U+00A0 to U+FEFF is
// moved, for the parser, to the same place in Unicode's private use plane 15
// (U+F00A0 to U+FFEFF), where the check ends at once; text the parser gives back is
// moved home again. TOML takes those characters wherever it takes the others, so what
// the file means does not change.
struct ShieldedText {
  std::string text;                        // for the parser, when the file could be moved
  std::optional<std::size_t> refusedLine;  // else the line of the first refused bytes
  std::string why;                         // and what they are
};

// Refuses bytes that are no UTF-8, and characters of the plane the others are moved to.
ShieldedText shieldedForParser(std::string_view text);
// Text from the parser (a value, a key, a message) with the moved characters home again.
std::string unshielded(std::string_view text);

}  // namespace gax::frontend
