#pragma once

#include <string>
#include <string_view>

namespace gax::e2e {

// A TCP connection on the loopback interface (127.0.0.1 only): the caller's end, and
// the board's end that a board hands to its door. Both are closed with the object.
class LoopbackConnection {
 public:
  LoopbackConnection();
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool isOpen() const { return caller_ >= 0 && board_ >= 0; }
  int callerEnd() const { return caller_; }
  int boardEnd() const { return board_; }

  // What has arrived at the caller's end, without waiting.
  std::string readAtCaller();
  void sendFromCaller(std::string_view bytes);
  // The caller's end has seen the connection end (EOF or a reset).
  bool callerSawEnd() const { return callerSawEnd_; }
  void closeCallerEnd();

 private:
  int caller_ = -1;
  int board_ = -1;
  bool callerSawEnd_ = false;
};

}  // namespace gax::e2e
