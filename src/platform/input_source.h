#pragma once

namespace gax::platform {

// Something a key wait can sleep on: a descriptor to watch and whether input is
// already buffered in user space (then a wait must not sleep at all).
class InputSource {
 public:
  virtual ~InputSource() = default;
  // The descriptor to watch for input, or -1 when there is none (closed, hung up).
  virtual int inputDescriptor() const = 0;
  virtual bool hasBufferedInput() const = 0;
  // The descriptor a write goes to, for waits on output; -1 when there is none.
  virtual int outputDescriptor() const { return -1; }
  // Told by a wait that watched inputDescriptor() until it woke (at its deadline or
  // for another source) and saw no input there: the next read of the source would
  // find nothing, so it may skip the system call. A byte that comes in the moment
  // between makes the next wait return at once.
  virtual void noteNoInputAfterWait() const {}
  // True when a sleeping wait would miss something this source has to report (a
  // carrier that drops without a signal, half an escape sequence that becomes a key
  // after a quiet time): a long wait then wakes regularly to look.
  virtual bool needsRegularLook() const { return false; }
};

}  // namespace gax::platform
