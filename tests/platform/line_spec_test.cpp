/*
 * Checks how a COM port number, the -STDIO option, the value of GAX_COM<n> and a board's socket
 * together decide where a line goes. lineSpecFor gets these as arguments, so the tests never touch
 * the real environment. The result is a device path, standard input and output, or an inherited
 * descriptor, and describe puts it into words for messages. inheritedDescriptorProblem is the
 * separate check that a descriptor named in the environment is really open.
 */
#include "platform/line/line_spec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace gax::platform {
namespace {

struct LineCase {
  int comPort;
  bool stdioOption;
  const char* environment;  // nullptr: GAX_COM<n> unset
  line::LineSpec::Kind kind;
  std::string path;
  int descriptor;
  // Negative when the board handed over no socket.
  int boardSocket = -1;
};

TEST(LineSpec, WhereEachPortGoes) {
  using Kind = line::LineSpec::Kind;
  // The order of precedence is -STDIO, the board's socket, GAX_COM<n>, then the default device,
  // whose number is one below the port's: COM4 is /dev/ttyS3. An empty value counts as unset.
  const std::vector<LineCase> cases = {
      {1, false, nullptr, Kind::Device, "/dev/ttyS0", -1},
      {2, false, "", Kind::Device, "/dev/ttyS1", -1},
      {4, false, nullptr, Kind::Device, "/dev/ttyS3", -1},
      {1, false, "/dev/ttyUSB0", Kind::Device, "/dev/ttyUSB0", -1},
      {3, false, "/dev/pts/7", Kind::Device, "/dev/pts/7", -1},
      {1, false, "stdio", Kind::Stdio, "", -1},
      {1, true, nullptr, Kind::Stdio, "", -1},
      {2, true, "/dev/ttyUSB0", Kind::Stdio, "", -1},
      {1, true, "fd:5", Kind::Stdio, "", -1},
      {1, false, "fd:5", Kind::Descriptor, "", 5},
      {2, false, "fd:0", Kind::Descriptor, "", 0},
      {1, false, "fd:123", Kind::Descriptor, "", 123},
      // Not descriptor numbers: kept as paths, so that the open names them.
      {1, false, "fd:", Kind::Device, "fd:", -1},
      {1, false, "fd:abc", Kind::Device, "fd:abc", -1},
      {1, false, "fd:-3", Kind::Device, "fd:-3", -1},
      {1, false, "fd:7x", Kind::Device, "fd:7x", -1},
      {1, false, "fd: 7", Kind::Device, "fd: 7", -1},
      {1, false, "fd:99999999999", Kind::Device, "fd:99999999999", -1},
      // A socket the board handed over wins over GAX_COM<n>, but not over -STDIO.
      {1, false, nullptr, Kind::Descriptor, "", 7, 7},
      {1, false, "/dev/ttyUSB0", Kind::Descriptor, "", 7, 7},
      {1, false, "fd:5", Kind::Descriptor, "", 7, 7},
      {1, true, nullptr, Kind::Stdio, "", -1, 7},
  };
  for (const LineCase& c : cases) {
    // A null environment must not reach the string concatenation, so it is spelled out as unset.
    SCOPED_TRACE(std::string("COM") + std::to_string(c.comPort) +
                 (c.stdioOption ? " -STDIO " : " ") + (c.environment ? c.environment : "(unset)"));
    line::LineSpec where =
        line::lineSpecFor(c.comPort, c.stdioOption, c.environment, c.boardSocket);
    EXPECT_EQ(where.kind, c.kind);
    // Path and descriptor are compared only for the kind that uses them; in the other rows their
    // values are placeholders.
    if (c.kind == Kind::Device) {
      EXPECT_EQ(where.path, c.path);
    }
    if (c.kind == Kind::Descriptor) {
      EXPECT_EQ(where.descriptor, c.descriptor);
    }
  }
}

TEST(LineSpec, DescribesItselfForMessages) {
  EXPECT_EQ(line::lineSpecFor(2, false, nullptr).describe(), "/dev/ttyS1");
  EXPECT_EQ(line::lineSpecFor(1, false, "fd:abc").describe(), "fd:abc");
  EXPECT_EQ(line::lineSpecFor(1, true, nullptr).describe(), "standard input and output");
  EXPECT_EQ(line::lineSpecFor(1, false, "fd:9").describe(), "descriptor 9");
}

TEST(LineSpec, EnvironmentNameOfEachPort) {
  EXPECT_EQ(line::lineEnvironmentName(1), "GAX_COM1");
  EXPECT_EQ(line::lineEnvironmentName(4), "GAX_COM4");
}

TEST(LineSpec, InheritedDescriptorMustBeOpenBeforeTheProgramOpensItsOwn) {
  int open = ::open("/dev/null", O_RDWR);
  ASSERT_GE(open, 0);
  // Opening and closing gives a number that is known to be free. Nothing may be opened between the
  // close and the check, since the system hands out the lowest free number and would reuse it. For
  // the same reason a program has to check before it opens files of its own.
  int closed = ::open("/dev/null", O_RDWR);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string openValue = "fd:" + std::to_string(open);
  const std::string closedValue = "fd:" + std::to_string(closed);

  EXPECT_EQ(line::inheritedDescriptorProblem(3, closedValue.c_str()),
            "GAX_COM3=" + closedValue + ": descriptor " + std::to_string(closed) + " is not open");
  // Only fd: with a number names a descriptor, so the other values have nothing to check and give
  // no problem.
  const char* fineValues[] = {openValue.c_str(), "stdio", "/dev/ttyUSB0", "fd:x", "", nullptr};
  for (const char* fine : fineValues) {
    EXPECT_EQ(line::inheritedDescriptorProblem(1, fine), std::nullopt) << (fine ? fine : "unset");
  }
  ::close(open);
}

}  // namespace
}  // namespace gax::platform
