#pragma once

#include <string>

namespace gax::platform {

// The file utilities answer false and, when the caller passed a place for it, say why
// in words that a sysop can act on: the system's own words for an error number, or the
// utility's words for what the system does not know (a lock held elsewhere, a file
// that is no regular one).

// Puts `reason` into `*whyNot`; nothing when the caller did not ask (`whyNot` null).
void tellWhy(std::string* whyNot, const std::string& reason);

// The system's words for the error number `error` ("No such file or directory").
std::string errorText(int error);

// The system's words for the error of the call that has just failed (errno).
std::string lastError();

}  // namespace gax::platform
