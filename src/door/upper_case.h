#pragma once

#include <string>
#include <string_view>

namespace gax::door {

// The letters a to z in upper case, every other byte as it is: keys, options and
// drop-file lines are bytes of the console's code page, not of the locale.
constexpr int upperCaseKey(int key) {
  return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}
std::string upperCaseText(std::string_view text);

}  // namespace gax::door
