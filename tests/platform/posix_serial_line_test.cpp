#include "platform/line/posix_serial_line.h"
#include "doubles/pty_support.h"
#include "platform/line/line_port.h"
#include "platform/line/open_serial_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace gax::platform {
namespace {

// How long a helper waits for the other end before it gives up; only a stuck line
// ever uses it up.
constexpr int kPollMilliseconds = 100;
constexpr int kIdleRoundsBeforeGivingUp = 50;
constexpr int kDrainIdleRounds = 3;
constexpr std::size_t kBurstBytes = 16 * 1024;
constexpr std::size_t kOverfullBytes = 4 * 1024 * 1024;

std::string everyByteValue() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

std::string burst(std::size_t length) {
  std::string bytes;
  for (std::size_t index = 0; index < length; ++index) bytes += static_cast<char>(index % 251);
  return bytes;
}

bool waitForEvents(int descriptor, short events) {
  pollfd entry{descriptor, events, 0};
  return poll(&entry, 1, kPollMilliseconds) > 0;
}

// The test's end of the line: a pty's master side or the other socket of a pair.
ssize_t writeToPeer(int peer, const char* bytes, std::size_t length) {
  ssize_t count = send(peer, bytes, length, MSG_NOSIGNAL);
  if (count < 0 && errno == ENOTSOCK) count = write(peer, bytes, length);
  return count;
}

// The caller's side of a line as the chip gets it: the descriptor line under its line
// port, which turns what the line reads into keys and sends as the caller's terminal
// and a telnet connection want it. Each read is made as the key poll after a wait
// makes it: the wait has ended the port's hold-off.
class CallerLine {
 public:
  explicit CallerLine(
      std::unique_ptr<SerialLine> line,
      line::MonotonicNow now = [] { return std::chrono::steady_clock::now(); })
      : line_(*line), now_(now), port_(std::move(line), now) {}

  std::optional<std::uint8_t> readByte() {
    static_cast<void>(port_.prepareForWait(wait::Purpose::Input, now_()));
    if (!port_.byteReady()) return std::nullopt;
    return port_.takeByte();
  }
  bool canWrite() { return port_.roomToSend(); }
  void writeByte(std::uint8_t byte) { port_.send(byte); }
  void flushPendingOutput() { port_.flushPendingOutput(); }
  void setUtf8Input(bool utf8) { port_.setUtf8(utf8); }
  void setDtr(bool raised) { port_.setDtr(raised); }
  bool carrierPresent() { return port_.modemLines().carrier; }
  bool awaitingMoreInput() const { return port_.awaitingMoreInput(); }
  bool needsRegularLook() const { return port_.needsRegularLook(); }
  bool hasBufferedInput() const { return port_.hasBufferedInput(); }
  int inputDescriptor() const { return line_.inputDescriptor(); }

 private:
  SerialLine& line_;
  line::MonotonicNow now_;
  line::LinePort port_;
};

// Moves `bytes` from the peer into the line; what the line read, once it has read
// `expected` bytes (all that were sent, unless said otherwise).
template <class Line>
std::string peerToLine(Line& line, int peer, std::string_view bytes,
                       std::size_t expected = std::string_view::npos) {
  if (expected == std::string_view::npos) expected = bytes.size();
  std::string received;
  std::size_t sent = 0;
  for (int idle = 0; received.size() < expected && idle < kIdleRoundsBeforeGivingUp;) {
    bool moved = false;
    if (sent < bytes.size()) {
      ssize_t count = writeToPeer(peer, bytes.data() + sent, bytes.size() - sent);
      if (count > 0) sent += static_cast<std::size_t>(count);
      moved = count > 0;
    }
    while (auto byte = line.readByte()) {
      received += static_cast<char>(*byte);
      moved = true;
    }
    idle = moved ? 0 : idle + 1;
    if (!moved) waitForEvents(line.inputDescriptor(), POLLIN);
  }
  return received;
}

// Moves `bytes` from the line to the peer, writing only when the line can take a byte
// and handing over what is gathered before each read, as a wait would.
std::string lineToPeer(SerialLine& line, int peer, std::string_view bytes) {
  std::string received;
  std::size_t sent = 0;
  for (int idle = 0; received.size() < bytes.size() && idle < kIdleRoundsBeforeGivingUp;) {
    bool moved = false;
    while (sent < bytes.size() && line.canWrite()) {
      line.writeByte(static_cast<std::uint8_t>(bytes[sent++]));
      moved = true;
    }
    line.flushPendingOutput();
    char chunk[4096];
    ssize_t count = read(peer, chunk, sizeof chunk);
    if (count > 0) received.append(chunk, static_cast<std::size_t>(count));
    moved = moved || count > 0;
    idle = moved ? 0 : idle + 1;
    if (!moved) waitForEvents(peer, POLLIN);
  }
  return received;
}

// Lets the line hand over what it holds while the peer reads; what the peer read.
template <class Line>
std::string drainToPeer(Line& line, int peer) {
  std::string received;
  for (int idle = 0; idle < kDrainIdleRounds;) {
    line.flushPendingOutput();
    char chunk[4096];
    ssize_t count = read(peer, chunk, sizeof chunk);
    if (count > 0) received.append(chunk, static_cast<std::size_t>(count));
    idle = count > 0 ? 0 : idle + 1;
    if (count <= 0) waitForEvents(peer, POLLIN);
  }
  return received;
}

void makeNonBlocking(int descriptor) {
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

bool isNonBlocking(int descriptor) {
  return (fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0;
}

// The three ways a line is reached: a device opened by path (our own non-blocking
// description), an inherited tty descriptor (blocking, shared) and an inherited socket.
enum class Transport { PtyByPath, PtyDescriptor, SocketDescriptor };

std::string transportName(const ::testing::TestParamInfo<Transport>& info) {
  switch (info.param) {
    case Transport::PtyByPath:
      return "PtyByPath";
    case Transport::PtyDescriptor:
      return "PtyDescriptor";
    case Transport::SocketDescriptor:
      return "SocketDescriptor";
  }
  return "Unknown";
}

class PosixSerialLineTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    line::LineSpec where;
    if (GetParam() == Transport::SocketDescriptor) {
      int ends[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
      peer = ends[0];
      lineDescriptor = ends[1];
      where = line::LineSpec{line::LineSpec::Kind::Descriptor, {}, lineDescriptor};
    } else {
      ASSERT_FALSE(pty.slavePath.empty());
      peer = pty.master;
      pty.master = -1;
      if (GetParam() == Transport::PtyByPath) {
        where = line::LineSpec{line::LineSpec::Kind::Device, pty.slavePath, -1};
      } else {
        lineDescriptor = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(lineDescriptor, 0);
        where = line::LineSpec{line::LineSpec::Kind::Descriptor, {}, lineDescriptor};
      }
    }
    makeNonBlocking(peer);
    line::OpenedLine opened = openSerialLine(where, false);
    ASSERT_TRUE(opened.line) << opened.error;
    line = std::move(opened.line);
  }
  void TearDown() override {
    line.reset();
    closePeer();
  }
  void closePeer() {
    if (peer >= 0) close(peer);
    peer = -1;
  }
  // Lets the line see that the other end has gone, as the next poll would.
  void letLineLookAtItsEnd() {
    waitForEvents(line->inputDescriptor(), POLLIN);
    line->readByte();
  }

  testing::Pty pty{testing::Pty::Slave::PathOnly};
  int peer = -1;
  int lineDescriptor = -1;  // an inherited descriptor, owned by the line once opened
  std::unique_ptr<SerialLine> line;
};

TEST_P(PosixSerialLineTest, EveryByteValueCrossesUnchangedBothWays) {
  const std::string bytes = everyByteValue();
  EXPECT_TRUE(peerToLine(*line, peer, bytes) == bytes);
  EXPECT_TRUE(lineToPeer(*line, peer, bytes) == bytes);
  // Without modem lines the line stands for its own carrier, and CTS is always there.
  EXPECT_TRUE(line->carrierPresent());
  EXPECT_TRUE(line->clearToSend());
  if (lineDescriptor >= 0) {
    EXPECT_FALSE(isNonBlocking(lineDescriptor)) << "the board's file description was changed";
  }
}

TEST_P(PosixSerialLineTest, BurstOfSeveralKilobytesArrivesInOrder) {
  const std::string bytes = burst(kBurstBytes);
  EXPECT_TRUE(peerToLine(*line, peer, bytes) == bytes);
  EXPECT_TRUE(lineToPeer(*line, peer, bytes) == bytes);
}

TEST_P(PosixSerialLineTest, OtherEndClosingIsLostCarrier) {
  closePeer();
  letLineLookAtItsEnd();
  EXPECT_FALSE(line->carrierPresent());
  EXPECT_EQ(line->inputDescriptor(), -1) << "a wait would spin on the hang-up";
  EXPECT_EQ(line->outputDescriptor(), -1);
  EXPECT_FALSE(line->readByte());
  EXPECT_TRUE(line->canWrite()) << "a dead line takes bytes at once and drops them";
  line->writeByte('x');
}

// The sysop page reads none of the caller's keys: a caller who typed some and hung up
// must still be seen gone, with their keys unread in the line or in the kernel.
TEST_P(PosixSerialLineTest, HangUpIsSeenWithTheCallersKeysUnread) {
  ASSERT_EQ(writeToPeer(peer, "hello", 5), 5);
  waitForEvents(line->inputDescriptor(), POLLIN);
  ASSERT_TRUE(line->readByte().has_value());  // the rest waits in the line's buffer
  ASSERT_EQ(writeToPeer(peer, "more", 4), 4);
  ASSERT_TRUE(line->carrierPresent());
  closePeer();
  waitForEvents(line->inputDescriptor(), POLLIN);
  EXPECT_FALSE(line->carrierPresent());
}

TEST_P(PosixSerialLineTest, WriteToAGoneCallerIsLostCarrier) {
  closePeer();
  line->writeByte('x');
  line->writeByte('y');
  line->flushPendingOutput();
  EXPECT_FALSE(line->carrierPresent());
}

TEST_P(PosixSerialLineTest, DroppingDtrHangsUp) {
  EXPECT_EQ(peerToLine(*line, peer, "hi"), "hi");
  line->setDtr(false);

  ASSERT_TRUE(waitForEvents(peer, POLLIN));
  char byte = 0;
  EXPECT_LE(read(peer, &byte, 1), 0) << "the other end sees the end of the line";
  EXPECT_FALSE(line->carrierPresent());
  EXPECT_EQ(line->inputDescriptor(), -1);
  EXPECT_EQ(line->outputDescriptor(), -1);
  EXPECT_FALSE(line->readByte());
  line->writeByte('x');
  line->setDtr(true);
  EXPECT_FALSE(line->carrierPresent()) << "a hang-up without modem lines is for good";
}

TEST_P(PosixSerialLineTest, FullLineHoldsBytesWithoutBlocking) {
  // Far more than any pty or socket buffer holds, written without asking first.
  const std::string bytes = burst(kOverfullBytes);
  for (char byte : bytes) line->writeByte(static_cast<std::uint8_t>(byte));
  EXPECT_TRUE(static_cast<const line::PosixSerialLine&>(*line).hasPendingOutput());

  std::string received = drainToPeer(*line, peer);
  ASSERT_FALSE(received.empty());
  EXPECT_LT(received.size(), bytes.size());
  EXPECT_TRUE(bytes.starts_with(received)) << "bytes lost or reordered";
}

// The kernel takes part of a burst, then nothing until the other side reads: the
// transmitter reads as full only once the gathered bytes fill their bound, and what
// the kernel did not take goes out later, in order and complete.
TEST_P(PosixSerialLineTest, PartialWritesKeepTheRestInOrder) {
  const std::string bytes = burst(kOverfullBytes);
  std::size_t accepted = 0;
  while (accepted < bytes.size() && line->canWrite()) {
    line->writeByte(static_cast<std::uint8_t>(bytes[accepted++]));
  }
  ASSERT_LT(accepted, bytes.size()) << "the kernel never refused a byte";
  EXPECT_TRUE(static_cast<const line::PosixSerialLine&>(*line).hasPendingOutput());

  std::string received = drainToPeer(*line, peer);
  received += lineToPeer(*line, peer, std::string_view(bytes).substr(accepted));
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "bytes lost or reordered";
}

// Nobody is left to receive what was gathered: it is thrown away, and the end does
// not wait for it.
TEST_P(PosixSerialLineTest, HangUpThrowsAwayWhatWasGathered) {
  line->writeByte('x');
  line->writeByte('y');
  closePeer();
  letLineLookAtItsEnd();
  ASSERT_FALSE(line->carrierPresent());
  EXPECT_FALSE(static_cast<const line::PosixSerialLine&>(*line).hasPendingOutput());
  line->drainOutput(std::chrono::hours(1));
}

TEST_P(PosixSerialLineTest, EnterAsCrLfOrCrNulIsOneKeyAcrossReads) {
  using namespace std::string_literals;
  CallerLine caller(std::move(line));
  struct Step {
    std::string sent, read;
  } steps[] = {
      {"a\r", "a\r"},
      // The LF and the NUL come in reads of their own, after the CR was already taken.
      {"\nb\r", "b\r"},
      {"\0c"s, "c"},
      // Only the one byte right after a CR belongs to the Enter.
      {"\r\r\n\n\0d"s, "\r\r\n\0d"s},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(writeToPeer(peer, step.sent.data(), step.sent.size()),
              static_cast<ssize_t>(step.sent.size()));
    std::string got;
    for (int idle = 0; got.size() < step.read.size() && idle < kIdleRoundsBeforeGivingUp;) {
      waitForEvents(caller.inputDescriptor(), POLLIN);
      std::size_t before = got.size();
      while (auto byte = caller.readByte()) got += static_cast<char>(*byte);
      idle = got.size() > before ? 0 : idle + 1;
    }
    EXPECT_EQ(got, step.read);
  }
}

// A lone ESC is the key 27 once the quiet time has passed without another byte; until
// then the line asks the waits to look regularly, so that no key wait sleeps past it.
TEST(PosixSerialLine, LoneEscapeIsAKeyAfterTheQuietTimeOnly) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  line::PosixSerialLine::Setup setup;
  setup.kind = line::LineSpec::Kind::Descriptor;
  setup.inputDescriptor = setup.outputDescriptor = ends[1];
  setup.socket = true;
  CallerLine line(std::make_unique<line::PosixSerialLine>(std::move(setup)),
                  [&now] { return now; });
  ASSERT_EQ(writeToPeer(ends[0], "\x1b", 1), 1);
  waitForEvents(line.inputDescriptor(), POLLIN);
  EXPECT_FALSE(line.readByte().has_value());
  now += line::CallerSequenceFilter::kQuietTime - std::chrono::nanoseconds(1);
  EXPECT_FALSE(line.readByte().has_value());
  EXPECT_TRUE(line.awaitingMoreInput());
  EXPECT_TRUE(line.needsRegularLook());
  EXPECT_FALSE(line.hasBufferedInput());
  now += std::chrono::nanoseconds(1);
  EXPECT_EQ(line.readByte(), std::optional<std::uint8_t>(27));
  EXPECT_FALSE(line.needsRegularLook());
  close(ends[0]);
}

TEST_P(PosixSerialLineTest, Utf8InputComesAsCodePage437Keys) {
  CallerLine caller(std::move(line));
  caller.setUtf8Input(true);
  const std::string sent = "\xc3\xa9\xf0\x9f\x8e\xb2\x1b[A!";
  ASSERT_EQ(writeToPeer(peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  waitForEvents(caller.inputDescriptor(), POLLIN);
  std::string got;
  while (auto byte = caller.readByte()) got += static_cast<char>(*byte);
  EXPECT_EQ(got, "\x82?!");
}

INSTANTIATE_TEST_SUITE_P(Transports, PosixSerialLineTest,
                         ::testing::Values(Transport::PtyByPath, Transport::PtyDescriptor,
                                           Transport::SocketDescriptor),
                         transportName);

// A socket of packets keeps the boundary of each write: bytes written one at a time
// leave in one write at the flush, and on their own once the bound is reached.
TEST(PosixSerialLine, BytesGatherUntilAFlushOrTheBound) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  line::OpenedLine opened =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Descriptor, {}, ends[1]}, false);
  ASSERT_TRUE(opened.line) << opened.error;
  auto receiveOne = [&] {
    std::string message(2 * line::PosixSerialLine::kFlushBound, '\0');
    ssize_t count = recv(ends[0], message.data(), message.size(), MSG_DONTWAIT);
    message.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return message;
  };

  for (char byte : std::string_view("Menu\r\n"))
    opened.line->writeByte(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(receiveOne(), "") << "handed over before the flush";
  opened.line->flushPendingOutput();
  EXPECT_EQ(receiveOne(), "Menu\r\n");

  const std::string screen = burst(line::PosixSerialLine::kFlushBound + 10);
  for (char byte : screen) opened.line->writeByte(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(receiveOne(), screen.substr(0, line::PosixSerialLine::kFlushBound));
  opened.line.reset();  // the line hands over the rest before it closes
  EXPECT_EQ(receiveOne(), screen.substr(line::PosixSerialLine::kFlushBound));
  close(ends[0]);
}

// The end waits for the other side to take the last words, where the kernel can tell
// (a socket's send queue), for longer than a blind linger would; and a peer that never
// reads holds it no longer than its bound.
TEST(PosixSerialLine, DrainWaitsUntilThePeerHasReadTheLastWords) {
  constexpr auto kPeerReadsAfter = 3 * line::PosixSerialLine::kLastWordsLinger;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  line::OpenedLine opened =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Descriptor, {}, ends[1]}, false);
  ASSERT_TRUE(opened.line) << opened.error;
  for (char byte : std::string_view("Returning to the board\r\n")) {
    opened.line->writeByte(static_cast<std::uint8_t>(byte));
  }
  std::atomic<bool> peerReading{false};
  std::string received;
  std::thread peer([&] {
    std::this_thread::sleep_for(kPeerReadsAfter);
    peerReading = true;
    char chunk[256];
    ssize_t count = read(ends[0], chunk, sizeof chunk);
    if (count > 0) received.assign(chunk, static_cast<std::size_t>(count));
  });
  opened.line->drainOutput(std::chrono::seconds(30));
  EXPECT_TRUE(peerReading) << "the end did not wait for the peer";
  peer.join();
  EXPECT_EQ(received, "Returning to the board\r\n");

  opened.line->writeByte('x');
  opened.line->drainOutput(std::chrono::milliseconds(20));  // nobody reads: returns anyway
  close(ends[0]);
}

TEST(PosixSerialLine, SocketDeliversWhatCameBeforeTheEnd) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  line::OpenedLine opened =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Descriptor, {}, ends[1]}, false);
  ASSERT_TRUE(opened.line) << opened.error;
  ASSERT_EQ(write(ends[0], "AB", 2), 2);
  close(ends[0]);
  ASSERT_TRUE(waitForEvents(ends[1], POLLIN));
  EXPECT_EQ(opened.line->readByte(), std::optional<std::uint8_t>('A'));
  EXPECT_EQ(opened.line->readByte(), std::optional<std::uint8_t>('B'));
  EXPECT_FALSE(opened.line->readByte());
  EXPECT_FALSE(opened.line->carrierPresent());
}

TEST(PosixSerialLine, TerminalIsRawWhileOpenAndRestoredAfter) {
  testing::Pty pty{testing::Pty::Slave::PathOnly};
  ASSERT_FALSE(pty.slavePath.empty());
  int watcher = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios found{};
  ASSERT_EQ(tcgetattr(watcher, &found), 0);
  found.c_cflag |= PARENB | CRTSCTS;
  cfsetispeed(&found, B2400);
  cfsetospeed(&found, B2400);
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &found), 0);
  ASSERT_EQ(tcgetattr(watcher, &found), 0);

  for (bool ctsFlow : {false, true}) {
    SCOPED_TRACE(ctsFlow ? "with -CTS" : "without -CTS");
    line::OpenedLine opened = line::openSerialLine(
        line::LineSpec{line::LineSpec::Kind::Device, pty.slavePath, -1}, ctsFlow);
    ASSERT_TRUE(opened.line) << opened.error;
    termios raw{};
    ASSERT_EQ(tcgetattr(watcher, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ((raw.c_cflag & CRTSCTS) != 0, ctsFlow);
    EXPECT_EQ(raw.c_cflag & PARENB, found.c_cflag & PARENB) << "parity is the board's";
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&found)) << "speed is the board's";
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);

    opened.line.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_cc[VMIN], found.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], found.c_cc[VTIME]);
  }
  close(watcher);
}

TEST(PosixSerialLine, OpenFailuresNameTheLineAndTheReason) {
  line::OpenedLine missing = line::openSerialLine(
      line::LineSpec{line::LineSpec::Kind::Device, "/nonexistent/ttyS9", -1}, false);
  EXPECT_FALSE(missing.line);
  EXPECT_EQ(missing.error, "cannot open /nonexistent/ttyS9: No such file or directory");
  EXPECT_EQ(missing.description, "/nonexistent/ttyS9");
  EXPECT_EQ(missing.reason, "No such file or directory");

  int unused = open("/dev/null", O_RDONLY);
  ASSERT_GE(unused, 0);
  close(unused);
  line::OpenedLine closed =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Descriptor, {}, unused}, false);
  EXPECT_FALSE(closed.line);
  EXPECT_EQ(closed.error,
            "cannot use descriptor " + std::to_string(unused) + ": Bad file descriptor");

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  line::OpenedLine oneWay = line::openSerialLine(
      line::LineSpec{line::LineSpec::Kind::Descriptor, {}, pipeEnds[0]}, false);
  EXPECT_FALSE(oneWay.line);
  EXPECT_EQ(oneWay.reason, "not open for reading and writing");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// Standard input and output as the caller's line. Nothing may be reported while they
// are replaced (the test's own output goes to standard output), so every check is
// made after they are back.
// Standard input and output on the caller's terminal: the line reaches it through a
// non-blocking description of its own, so that no write or read touches the flags the
// board shares, and its copy goes at the hang-up.
TEST(PosixSerialLine, StdioTerminalIsReachedThroughADescriptionOfItsOwn) {
  testing::Pty pty;
  ASSERT_GE(pty.slave, 0);
  const int peer = pty.master;
  makeNonBlocking(peer);
  const int savedInput = dup(0);
  const int savedOutput = dup(1);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(savedOutput, 0);
  dup2(pty.slave, 0);
  dup2(pty.slave, 1);

  line::OpenedLine opened =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Stdio, {}, -1}, false);
  std::string received, sentBack;
  int own = -1;
  bool stayedBlocking = false, ownClosed = false;
  if (opened.line) {
    own = opened.line->inputDescriptor();
    received = peerToLine(*opened.line, peer, "in");
    sentBack = lineToPeer(*opened.line, peer, "out");
    stayedBlocking = !isNonBlocking(0) && !isNonBlocking(1);
    opened.line->setDtr(false);
    ownClosed = fcntl(own, F_GETFD) < 0 && errno == EBADF;
    opened.line.reset();
  }
  dup2(savedInput, 0);
  dup2(savedOutput, 1);
  close(savedInput);
  close(savedOutput);

  ASSERT_TRUE(opened.error.empty()) << opened.error;
  EXPECT_EQ(received, "in");
  EXPECT_EQ(sentBack, "out");
  EXPECT_GT(own, 1) << "a descriptor of its own, not standard input";
  EXPECT_TRUE(stayedBlocking) << "the board's file description was changed";
  EXPECT_TRUE(ownClosed);
}

TEST(PosixSerialLine, StdioLineHangsUpOntoDevNull) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int peer = ends[0];
  makeNonBlocking(peer);
  int savedInput = dup(0);
  int savedOutput = dup(1);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(savedOutput, 0);
  dup2(ends[1], 0);
  dup2(ends[1], 1);
  close(ends[1]);

  line::OpenedLine opened =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Stdio, {}, -1}, false);
  std::string received, sentBack;
  bool stayedBlocking = false, peerSawEnd = false, nowDevNull = false, carrierAfter = true;
  int descriptorAfter = 0;
  if (opened.line) {
    received = peerToLine(*opened.line, peer, "in");
    sentBack = lineToPeer(*opened.line, peer, "out");
    stayedBlocking = !isNonBlocking(0);
    opened.line->setDtr(false);
    char byte = 0;
    peerSawEnd = waitForEvents(peer, POLLIN) && read(peer, &byte, 1) == 0;
    struct stat input {
    }, output{}, null{};
    nowDevNull = stat("/dev/null", &null) == 0 && fstat(0, &input) == 0 && fstat(1, &output) == 0 &&
                 input.st_rdev == null.st_rdev && output.st_rdev == null.st_rdev &&
                 S_ISCHR(input.st_mode);
    carrierAfter = opened.line->carrierPresent();
    descriptorAfter = opened.line->inputDescriptor();
    opened.line.reset();
  }
  dup2(savedInput, 0);
  dup2(savedOutput, 1);
  close(savedInput);
  close(savedOutput);
  close(peer);

  ASSERT_TRUE(opened.line == nullptr && opened.error.empty()) << opened.error;
  EXPECT_EQ(received, "in");
  EXPECT_EQ(sentBack, "out");
  EXPECT_TRUE(stayedBlocking);
  EXPECT_TRUE(peerSawEnd) << "a socket is shut down even though the board still holds it";
  EXPECT_TRUE(nowDevNull) << "the numbers 0 and 1 must not be handed out again";
  EXPECT_FALSE(carrierAfter);
  EXPECT_EQ(descriptorAfter, -1);
}

// A TCP connection on the loopback interface: the caller's end and the board's end.
struct TcpConnection {
  TcpConnection() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (listener < 0 || bind(listener, generic, sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, generic, &length) != 0) {
      if (listener >= 0) close(listener);
      return;
    }
    caller = socket(AF_INET, SOCK_STREAM, 0);
    if (caller >= 0 && connect(caller, generic, sizeof address) == 0) {
      board = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
  ~TcpConnection() {
    if (caller >= 0) close(caller);
    if (board >= 0) close(board);
  }
  int caller = -1;
  int board = -1;
};

// The board keeps its own descriptor and hands the door a copy, as by fork and exec.
class BorrowedTcpSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(tcp.board, 0);
    makeNonBlocking(tcp.caller);
    line::OpenedLine opened = line::openSerialLine(
        line::LineSpec{line::LineSpec::Kind::Descriptor, {}, dup(tcp.board)}, false);
    ASSERT_TRUE(opened.line) << opened.error;
    line = std::make_unique<CallerLine>(std::move(opened.line));
  }
  TcpConnection tcp;
  std::unique_ptr<CallerLine> line;
};

TEST_F(BorrowedTcpSocket, TelnetCommandsAreRemovedAndEnterIsOneKey) {
  using namespace std::string_literals;
  // Sent piece by piece, so that commands and Enter are split between reads.
  const std::string pieces[] = {"\xff\xfb\x01\xff",
                                "\xfd\x03"
                                "A\r"s,
                                "\0"
                                "1\xff\xfa\x1f\x00"s,
                                "\x50\x00\x18\xff\xf0\xff"s, "\xff\r\n"};
  const std::string keys[] = {"", "A\r", "1", "", "\xff\r"};
  for (std::size_t i = 0; i < std::size(pieces); ++i) {
    ASSERT_EQ(write(tcp.caller, pieces[i].data(), pieces[i].size()),
              static_cast<ssize_t>(pieces[i].size()));
    std::string got;
    waitForEvents(tcp.board, POLLIN);
    while (auto byte = line->readByte()) got += static_cast<char>(*byte);
    EXPECT_EQ(got, keys[i]) << "piece " << i;
  }
  EXPECT_TRUE(line->carrierPresent()) << "a read of nothing but commands is no hang-up";
}

// Telnet commands are taken out first: one inside a sequence does not break it.
TEST_F(BorrowedTcpSocket, TerminalSequencesGiveNoKeysAroundTelnetCommands) {
  const std::string sent =
      "\x1b[\xff\xfb\x01"
      "A\x1bO\xff\xf1Q1\x1b[<0;3;4M\r\n";
  ASSERT_EQ(write(tcp.caller, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  waitForEvents(tcp.board, POLLIN);
  std::string got;
  while (auto byte = line->readByte()) got += static_cast<char>(*byte);
  EXPECT_EQ(got, "1\r");
}

TEST_F(BorrowedTcpSocket, ByteFFGoesOutDoubledAndNothingElseIsAdded) {
  const std::string text = "\xdb\xff\r\n";
  for (char byte : text) line->writeByte(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(drainToPeer(*line, tcp.caller), "\xdb\xff\xff\r\n");
}

TEST_F(BorrowedTcpSocket, HangUpLeavesTheConnectionToTheBoard) {
  const int flagsBefore = fcntl(tcp.board, F_GETFL);
  line->setDtr(false);
  EXPECT_FALSE(line->carrierPresent());
  EXPECT_EQ(fcntl(tcp.board, F_GETFL), flagsBefore) << "the board shares the status flags";
  // The board goes on talking to its caller over the same connection.
  ASSERT_EQ(write(tcp.board, "board", 5), 5);
  ASSERT_TRUE(waitForEvents(tcp.caller, POLLIN));
  char received[8] = {};
  EXPECT_EQ(read(tcp.caller, received, sizeof received), 5) << "the door shut the socket down";
  EXPECT_EQ(std::string(received, 5), "board");
}

// inetd and socket activation: standard input and output are the TCP connection
// itself, raw telnet too. Checked after standard input and output are back.
TEST(PosixSerialLine, TcpSocketOnStandardInputAndOutputCarriesTelnet) {
  TcpConnection tcp;
  ASSERT_GE(tcp.board, 0);
  makeNonBlocking(tcp.caller);
  int savedInput = dup(0);
  int savedOutput = dup(1);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(savedOutput, 0);
  dup2(tcp.board, 0);
  dup2(tcp.board, 1);

  line::OpenedLine opened =
      line::openSerialLine(line::LineSpec{line::LineSpec::Kind::Stdio, {}, -1}, false);
  std::string received, sentBack;
  if (opened.line) {
    auto caller = std::make_unique<CallerLine>(std::move(opened.line));
    received = peerToLine(*caller, tcp.caller, "\xff\xfb\x01k\xff\xff", 2);
    caller->writeByte(0xFF);
    sentBack = drainToPeer(*caller, tcp.caller);
    caller.reset();
  }
  dup2(savedInput, 0);
  dup2(savedOutput, 1);
  close(savedInput);
  close(savedOutput);

  ASSERT_TRUE(opened.line == nullptr && opened.error.empty()) << opened.error;
  EXPECT_EQ(received, "k\xff");
  EXPECT_EQ(sentBack, "\xff\xff");
}

}  // namespace
}  // namespace gax::platform
