#pragma once

#include "platform/wait/wait_party.h"

namespace gax::door {

// News from something besides the caller and the sysop (the link to another node) that
// ends a wait for a key: the wait watches its source too, and ends as soon as it has
// news, which the one who started the wait then takes.
class WaitNews {
 public:
  virtual ~WaitNews() = default;
  // Looks, without waiting, whether something has come (a message, a hang-up) that the
  // waiting code must act on. Once true, true until the news is taken.
  virtual bool hasNews() = 0;
  // What a sleeping wait watches for the news.
  virtual platform::wait::WaitParty& newsSource() = 0;
};

}  // namespace gax::door
