#pragma once

#include "platform/wait/wait_party.h"

namespace gax::platform::wait {

// A party that only has a descriptor to read (a link to another node): the waits for
// input watch it, and no other wait does.
class InputParty : public WaitParty {
 public:
  // The descriptor to watch for input, or -1 when there is none (closed, not open yet).
  virtual int inputDescriptor() const = 0;

  Need prepareForWait(Purpose purpose, TimePoint /*now*/) override {
    if (purpose != Purpose::Input) return {};
    return {.descriptor = inputDescriptor(), .events = kReadable};
  }
  void told(Outcome /*outcome*/) override {}
};

}  // namespace gax::platform::wait
