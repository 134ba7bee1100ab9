#pragma once

#include <string>
#include <string_view>

namespace gax::door {

// The text with each control byte (below 32, and 127) replaced by '?': a name from a
// drop file is shown on both screens and stored in the score file.
std::string printableText(std::string_view text);

}  // namespace gax::door
