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
};

}  // namespace gax::platform
