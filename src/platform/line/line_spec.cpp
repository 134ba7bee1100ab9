/*
 * Picks the one place where a COM port's line is reached, by a fixed order of precedence, without
 * opening anything. The check of an inherited descriptor makes the same choice first, then asks
 * the kernel whether the chosen number is open.
 */
#include "platform/line/line_spec.h"

#include <fcntl.h>

#include <charconv>
#include <string_view>
#include <system_error>

namespace gax::platform::line {

namespace {

constexpr std::string_view kStdioValue = "stdio";
constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::string_view kSerialDevicePrefix = "/dev/ttyS";

// The whole text as a descriptor number, or -1 when it is not one.
int parseDescriptor(std::string_view digits) {
  int value = -1;
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  // The stop test refuses trailing text and the error test a number too big for int: "7" gives 7,
  // while "7x", "-1" and "99999999999" give -1.
  if (digits.empty() || error != std::errc{} || stop != end || value < 0) return -1;
  return value;
}

LineSpec stdioLine() {
  return LineSpec{LineSpec::Kind::Stdio, {}, -1};
}

LineSpec deviceLine(std::string path) {
  return LineSpec{LineSpec::Kind::Device, std::move(path), -1};
}

}  // namespace

std::string LineSpec::describe() const {
  switch (kind) {
    case Kind::Stdio:
      return "standard input and output";
    case Kind::Descriptor:
      return "descriptor " + std::to_string(descriptor);
    case Kind::Device:
      break;
  }
  return path;
}

LineSpec lineSpecFor(int comPort, bool stdioOption, const char* environmentValue, int boardSocket) {
  if (stdioOption) return stdioLine();
  if (boardSocket >= 0) return LineSpec{LineSpec::Kind::Descriptor, {}, boardSocket};
  // A string_view must not be built from a null pointer, so an unset variable becomes an empty
  // view and takes the same default as an empty one.
  std::string_view value = environmentValue == nullptr ? std::string_view{} : environmentValue;
  if (value.empty())
    return deviceLine(std::string(kSerialDevicePrefix) + std::to_string(comPort - 1));
  if (value == kStdioValue) return stdioLine();
  if (value.starts_with(kDescriptorPrefix)) {
    int descriptor = parseDescriptor(value.substr(kDescriptorPrefix.size()));
    if (descriptor >= 0) return LineSpec{LineSpec::Kind::Descriptor, {}, descriptor};
  }
  return deviceLine(std::string(value));
}

std::string lineEnvironmentName(int comPort) {
  return "GAX_COM" + std::to_string(comPort);
}

std::optional<std::string> inheritedDescriptorProblem(int comPort, const char* environmentValue) {
  const LineSpec where = lineSpecFor(comPort, false, environmentValue);
  if (where.kind != LineSpec::Kind::Descriptor || fcntl(where.descriptor, F_GETFD) != -1) {
    return std::nullopt;
  }
  // With no board socket passed above, only an "fd:" value gives the kind Descriptor, so
  // environmentValue is not null when it is appended here.
  return lineEnvironmentName(comPort) + "=" + environmentValue + ": descriptor " +
         std::to_string(where.descriptor) + " is not open";
}

}  // namespace gax::platform::line
