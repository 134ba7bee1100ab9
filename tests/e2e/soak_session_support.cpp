/*
 * Turns a session into text for fault messages and, on request through the environment, writes its
 * sysop bytes to a file.
 */
#include "e2e/soak_session_support.h"

#include <cstdlib>
#include <fstream>

namespace gax::e2e {

std::string describe(const Session& session) {
  return "session " + std::to_string(session.number) + " (node " +
         std::to_string(session.node + 1) + ")";
}

std::string tail(const std::string& bytes) {
  constexpr std::size_t kTail = 400;
  std::string shown;
  // Cut before ESC is expanded, so the result can exceed 400 characters.
  for (char c : bytes.size() <= kTail ? bytes : bytes.substr(bytes.size() - kTail)) {
    if (c == '\x1b') {
      shown += "^[";
    } else {
      shown += c;
    }
  }
  return shown;
}

void dumpSysopBytes(const Session& session) {
  const char* prefix = std::getenv("GAX_SOAK_DUMP");
  if (prefix == nullptr) return;
  // Prefix and number are simply joined: "/tmp/soak-" and session 12 give "/tmp/soak-12".
  std::ofstream(std::string(prefix) + std::to_string(session.number), std::ios::binary)
      << session.sysopBytes;
}

}  // namespace gax::e2e
