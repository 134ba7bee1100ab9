/*
 * Turns error numbers into text and passes failure reasons out through an optional string.
 */
#include "platform/files/why_not.h"

#include <cerrno>
#include <system_error>

namespace gax::platform {

void tellWhy(std::string* whyNot, const std::string& reason) {
  if (whyNot != nullptr) *whyNot = reason;
}

std::string errorText(int error) {
  return std::system_category().message(error);
}

// Call it before anything else can overwrite errno, cleanup such as close included.
std::string lastError() {
  return errorText(errno);
}

}  // namespace gax::platform
