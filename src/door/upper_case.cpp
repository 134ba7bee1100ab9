/*
 * Upper-cases a copy byte by byte through upperCaseKey, so the length never changes.
 */
#include "door/upper_case.h"

namespace gax::door {

std::string upperCaseText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(upperCaseKey(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace gax::door
