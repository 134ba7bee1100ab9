#pragma once

namespace gax::platform {

// A device that gathers what the program writes and hands it to the kernel in bursts.
// What it holds must go out before the program sleeps, or the other side would wait
// for it as long as the program does.
class OutputFlusher {
 public:
  virtual ~OutputFlusher() = default;
  // Hands over what is gathered, as far as the kernel takes it now; never waits.
  virtual void flushPendingOutput() = 0;
  // Bytes are still held that the kernel did not take at the last flush.
  virtual bool hasPendingOutput() const { return false; }
};

}  // namespace gax::platform
