/*
 * Wraps an opened line in a LinePort, or gives no back end and a message when there is no line.
 */
#include "platform/line/open_line_port.h"

#include <memory>
#include <utility>

namespace gax::platform::line {

std::string openFailureMessage(int comPort, const OpenedLine& opened) {
  // The full error already names the line, so the bare cause is preferred to avoid naming it
  // twice.
  const std::string reason = opened.reason.empty() ? opened.error : opened.reason;
  return "cannot open COM" + std::to_string(comPort) + " (" + opened.description + "): " + reason;
}

uart::OpenedBackEnd openLinePort(int comPort, OpenedLine opened, MonotonicNow now) {
  if (!opened.line) return {nullptr, openFailureMessage(comPort, opened)};
  auto port = std::make_unique<LinePort>(std::move(opened.line), std::move(now));
  return {std::move(port), {}};
}

}  // namespace gax::platform::line
