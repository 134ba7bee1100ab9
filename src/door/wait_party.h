#pragma once

#include "platform/wait/wait_party.h"

namespace gax::door {

// Something besides the caller and the sysop that a wait for a key listens to (the link
// to another node): the wait watches its source too, and ends as soon as it has news,
// which the one who started the wait then takes.
class WaitParty {
 public:
  virtual ~WaitParty() = default;
  // Looks, without waiting, whether something has come (a message, a hang-up) that the
  // waiting code must act on. Once true, true until the news is taken.
  virtual bool hasNews() = 0;
  // What a sleeping wait watches for the news.
  virtual platform::wait::WaitParty& newsSource() = 0;
};

}  // namespace gax::door
