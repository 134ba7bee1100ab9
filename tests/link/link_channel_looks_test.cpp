// The link's real sockets, looked at as the program's waits do: a look that found
// nothing, or a wait that watched the socket to its end and saw nothing, spares the
// looks after it until a wait says something may have come.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "doubles/temp_directory.h"
#include "platform/nodes/posix_link_socket.h"
#include "platform/wait/posix_event_waiter.h"
#include "platform/wait/posix_kernel.h"
#include "platform/wait/wait_loop.h"

namespace gax::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nodes::PosixLinkNetwork;
using wait::PosixEventWaiter;

const std::string kFirst = "GAX1 CHALLENGE 00000000000000cd 3 CAROL";
const std::string kMove = "GAX1 MOVE 00000000000000cd A1 B2";
// Looks at the listener before the test gives up: each look returns at once.
constexpr int kMostLooks = 50;
// Long enough for any machine: a wait that ends sooner saw the message.
constexpr auto kPatience = 10s;
constexpr auto kQuietWait = 20ms;

// A party of the waits that watches nothing.
struct Nobody final : wait::WaitParty {
  wait::Need prepareForWait(wait::Purpose, wait::TimePoint) override { return {}; }
  void told(wait::Outcome) override {}
};

class LinkChannelLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    listener = network.listen(directory.path() / "node2", &whyNot);
    ASSERT_NE(listener, nullptr) << whyNot;
    near = network.connect(directory.path() / "node2");
    ASSERT_NE(near, nullptr);
    ASSERT_TRUE(near->send(kFirst));
    std::string first;
    for (int look = 0; look < kMostLooks && far == nullptr; ++look) far = listener->accept(first);
    ASSERT_NE(far, nullptr);
    ASSERT_EQ(first, kFirst);
  }

  // One wait on the far end alone, as the program's waits for a key watch it.
  wait::Woken waitOnFarEnd(std::chrono::milliseconds atMost) {
    wait::WaitLoop loop(kernel, [] { return Clock::now(); });
    loop.addParty(far->waitParty());
    return loop.wait(wait::Purpose::Input, Clock::now() + atMost);
  }

  testing::TempDirectory directory;
  PosixLinkNetwork network;
  wait::PosixKernel kernel;
  std::unique_ptr<LinkListener> listener;
  std::unique_ptr<LinkChannel> near;
  std::unique_ptr<LinkChannel> far;
  std::string message;
};

// A link the listener has handed over is the link's alone: what comes on it wakes no
// wait on the listener, which would otherwise wake a waiting caller again and again.
TEST_F(LinkChannelLooks, BytesOnAHandedOverLinkDoNotWakeTheListener) {
  ASSERT_TRUE(near->send(kMove));
  wait::WaitLoop loop(kernel, [] { return Clock::now(); });
  loop.addParty(listener->waitParty());
  EXPECT_EQ(loop.wait(wait::Purpose::Input, Clock::now() + kQuietWait), wait::Woken::Deadline);
  EXPECT_EQ(waitOnFarEnd(kPatience), wait::Woken::Ready);
}

TEST_F(LinkChannelLooks, AfterAnEmptyLookOnlyAWaitThatSawInputLooksAgain) {
  EXPECT_EQ(far->receive(message), LinkReceive::Nothing);
  ASSERT_TRUE(near->send(kMove));
  EXPECT_EQ(far->receive(message), LinkReceive::Nothing) << "looked again with nothing said";

  EXPECT_EQ(waitOnFarEnd(kPatience), wait::Woken::Ready);
  EXPECT_EQ(far->receive(message), LinkReceive::Message);
  EXPECT_EQ(message, kMove);
}

TEST_F(LinkChannelLooks, AQuietWaitSparesTheNextLook) {
  EXPECT_EQ(waitOnFarEnd(kQuietWait), wait::Woken::Deadline);
  ASSERT_TRUE(near->send(kMove));
  EXPECT_EQ(far->receive(message), LinkReceive::Nothing);
  EXPECT_EQ(waitOnFarEnd(kPatience), wait::Woken::Ready);
  EXPECT_EQ(far->receive(message), LinkReceive::Message);
}

// A wait that could not tell (a signal, no sleep, the other side gone) leaves a look due.
TEST_F(LinkChannelLooks, AWaitThatCouldNotTellLeavesALookDue) {
  for (wait::Outcome outcome :
       {wait::Outcome::Interrupted, wait::Outcome::Unwatched, wait::Outcome::Gone}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    EXPECT_EQ(far->receive(message), LinkReceive::Nothing);
    ASSERT_TRUE(near->send(kMove));
    far->waitParty().told(outcome);
    EXPECT_EQ(far->receive(message), LinkReceive::Message);
  }
}

// The program's waits watch the link only while it waits for a key with the link's
// news in mind: handed to them again after waits that ran without it, the link is
// looked at afresh; handed back with no wait in between, what it knew still holds.
TEST_F(LinkChannelLooks, HandedToTheWaitsAgainTheLinkIsLookedAtIfWaitsRanWithoutIt) {
  Nobody keyboard;
  Nobody line;
  PosixEventWaiter waiter(keyboard, line);
  EXPECT_EQ(far->receive(message), LinkReceive::Nothing);
  ASSERT_TRUE(near->send(kMove));
  waiter.setWaitParty(&far->waitParty());
  EXPECT_EQ(far->receive(message), LinkReceive::Message) << "given to the waits the first time";

  EXPECT_EQ(far->receive(message), LinkReceive::Nothing);
  waiter.setWaitParty(nullptr);
  ASSERT_TRUE(near->send(kMove));
  waiter.setWaitParty(&far->waitParty());
  EXPECT_EQ(far->receive(message), LinkReceive::Nothing) << "no wait ran without the link";

  waiter.setWaitParty(nullptr);
  waiter.waitForOutput(std::chrono::milliseconds(0));
  waiter.setWaitParty(&far->waitParty());
  EXPECT_EQ(far->receive(message), LinkReceive::Message) << "a wait ran without the link";
  waiter.setWaitParty(nullptr);
}

TEST_F(LinkChannelLooks, AHangUpIsSeenAtTheNextWait) {
  EXPECT_EQ(far->receive(message), LinkReceive::Nothing);
  near.reset();
  EXPECT_EQ(waitOnFarEnd(kPatience), wait::Woken::Gone);
  EXPECT_EQ(far->receive(message), LinkReceive::Gone);
}

}  // namespace
}  // namespace gax::platform
