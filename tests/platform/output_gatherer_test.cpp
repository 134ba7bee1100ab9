#include "platform/posix/output_gatherer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/pipe_support.h"

namespace gax::platform::line {
namespace {

using namespace std::chrono_literals;
using testing::Pipe;

// The smallest pipe the kernel gives: one page.
constexpr int kPipeCapacity = 4096;

// A pipe of one page whose write end never blocks, as a line or a terminal that the
// other side reads only when the test says so.
struct SmallPipe : Pipe {
  SmallPipe() {
    fcntl(writeEnd, F_SETPIPE_SZ, kPipeCapacity);
    fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
  }
  // Writes until the pipe takes no more.
  void fill() const {
    const std::string chunk(kPipeCapacity, 'f');
    while (write(writeEnd, chunk.data(), chunk.size()) > 0) {
    }
  }
};

OutputGatherer gathererOn(const SmallPipe& pipe, StallPolicy policy) {
  return OutputGatherer({.descriptor = pipe.writeEnd,
                         .mode = WriteMode::NonBlocking,
                         .policy = policy,
                         .stallBound = 20ms});
}

std::string pattern(std::size_t length) {
  std::string bytes;
  for (std::size_t index = 0; index < length; ++index) {
    bytes.push_back(static_cast<char>(index % 251));
  }
  return bytes;
}

// Each flush is one write of what the kernel takes; what is left goes at the next flush,
// after what went before and before what is appended meanwhile.
TEST(OutputGatherer, PartialWritesKeepTheRestInOrder) {
  SmallPipe pipe;
  OutputGatherer gathered = gathererOn(pipe, StallPolicy::Hold);
  const std::string screen = pattern(3 * kPipeCapacity + 100);
  gathered.append(screen.substr(0, 2 * kPipeCapacity));
  gathered.flush();
  EXPECT_TRUE(gathered.tookSome());
  EXPECT_EQ(gathered.size(), static_cast<std::size_t>(kPipeCapacity)) << "one write only";
  gathered.append(screen.substr(2 * kPipeCapacity));
  std::string received;
  for (int flush = 0; flush < 10 && !gathered.empty(); ++flush) {
    received += pipe.take();
    gathered.flush();
  }
  received += pipe.take();
  EXPECT_TRUE(gathered.empty());
  EXPECT_EQ(received, screen);
  EXPECT_FALSE(gathered.gone());
}

// The sysop's terminal stops reading: a burst waits the stall bound and is dropped,
// later bursts are dropped at once, and once the terminal reads again bursts get there.
TEST(OutputGatherer, ConsoleStallDropsAndResumes) {
  SmallPipe pipe;
  OutputGatherer gathered = gathererOn(pipe, StallPolicy::WaitThenDrop);
  pipe.fill();
  gathered.append("lost");
  gathered.flush();
  EXPECT_TRUE(gathered.stalled());
  EXPECT_TRUE(gathered.empty()) << "a stalled terminal's burst is dropped";
  gathered.append("also lost");
  gathered.flush();
  EXPECT_TRUE(gathered.empty());

  const std::string before = pipe.take();
  EXPECT_EQ(before.find("lost"), std::string::npos);
  gathered.append("back");
  gathered.flush();
  EXPECT_FALSE(gathered.stalled());
  EXPECT_EQ(pipe.take(), "back");
}

// The caller's line keeps every byte while it takes nothing, and never waits: the door's
// stall rule (30 s without a byte taken) decides, and until then nothing is lost.
TEST(OutputGatherer, LineStallHoldsEveryByteForTheStallRule) {
  SmallPipe pipe;
  OutputGatherer gathered = gathererOn(pipe, StallPolicy::Hold);
  pipe.fill();
  gathered.append("screen");
  for (int flush = 0; flush < 3; ++flush) gathered.flush();
  EXPECT_FALSE(gathered.tookSome());
  EXPECT_FALSE(gathered.stalled());
  EXPECT_EQ(gathered.size(), 6u);
  pipe.take();
  gathered.flush();
  EXPECT_EQ(pipe.take(), "screen");
}

TEST(OutputGatherer, GoneReaderEndsEveryPolicyForGood) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);  // as the program runs
  for (StallPolicy policy : {StallPolicy::Hold, StallPolicy::WaitThenDrop}) {
    SCOPED_TRACE(policy == StallPolicy::Hold ? "hold" : "wait then drop");
    SmallPipe pipe;
    OutputGatherer gathered = gathererOn(pipe, policy);
    pipe.closeReadEnd();
    gathered.append("nobody");
    gathered.flush();
    EXPECT_TRUE(gathered.gone());
    EXPECT_TRUE(gathered.empty());
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace gax::platform::line
