#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/nonblocking_write.h"

namespace gax::platform::line {

// What a gatherer does when its descriptor takes nothing.
enum class StallPolicy {
  // Keep every byte and never wait: the program's own rule decides how long a line may
  // take nothing (the caller's line: 30 s, after which the session is offline).
  Hold,
  // Wait for room up to the stall bound; what has not gone by then is dropped, and
  // until the descriptor takes bytes again every later burst is offered once and
  // dropped (the sysop's terminal must never hold the caller up).
  WaitThenDrop,
};

// Output appended byte by byte or in pieces and handed to the kernel in bursts: one
// write per flush where nothing waits, so that a screen costs one system call. The
// bytes leave in the order given; a partial write keeps the rest, in order, for the
// next flush. A descriptor that has gone (EPIPE, EIO...) takes nothing more.
class OutputGatherer {
 public:
  struct Setup {
    int descriptor = -1;
    WriteMode mode = WriteMode::Shared;
    StallPolicy policy = StallPolicy::Hold;
    std::chrono::milliseconds stallBound{0};  // WaitThenDrop only
  };
  explicit OutputGatherer(Setup setup) : setup_(setup) {}

  void append(std::string_view bytes) { pending_.append(bytes); }
  void append(char byte) { pending_.push_back(byte); }
  // Hands over what is gathered as the policy says: Hold writes once and never waits,
  // WaitThenDrop waits for room up to the stall bound.
  void flush();
  // Throws away what is gathered (the other end has gone).
  void discard() { pending_.clear(); }

  std::size_t size() const { return pending_.size(); }
  bool empty() const { return pending_.empty(); }
  // A write found the descriptor gone: for good.
  bool gone() const { return gone_; }
  // WaitThenDrop: the last burst was dropped because nothing was taken.
  bool stalled() const { return stalled_; }
  int descriptor() const { return setup_.descriptor; }
  // The last flush handed at least one byte to the kernel.
  bool tookSome() const { return tookSome_; }

 private:
  void flushOnce();
  void flushWaitingThenDropping();

  Setup setup_;
  std::string pending_;
  bool gone_ = false;
  bool stalled_ = false;
  bool tookSome_ = false;
};

}  // namespace gax::platform::line
