#pragma once

#include <string>
#include <string_view>

namespace gax::platform::text {

// Text from outside (a drop file, a command line, another node, the league's files) is
// someone's words, never commands to a terminal: each byte below 32 and 127 becomes '?'.
std::string printableText(std::string_view text);

}  // namespace gax::platform::text
