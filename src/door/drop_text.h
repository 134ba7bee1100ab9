#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gax::door {

// A name or a board's name from a drop file, shown as text. With `utf8` (a board that
// writes its drop files in UTF-8), text that is valid UTF-8 and holds characters above
// 127 is taken as UTF-8, in code page 437; other text is code page 437 already.
std::string dropFileText(std::string_view text, bool utf8);

// The text without the blanks and tabs around it.
std::string_view withoutBlanksAround(std::string_view text);

// The n of "COMn" or "COMn:", in any case, with blanks around it as boards write it;
// nothing for any other text.
std::optional<int> comPortNumber(std::string_view text);

// The longest name that fits in front of "- Your Move? [minutes] (FROM):" on one row.
inline constexpr std::size_t kPromptNameWidth = 46;

// At most `width` bytes of `text`: the screen shows a long name cut rather than let it
// run into the rows below.
std::string shortenedText(std::string_view text, std::size_t width);

}  // namespace gax::door
