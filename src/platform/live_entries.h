#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace gax::platform {

// One process's entry, as another process reads it.
struct LiveEntry {
  std::string owner;     // the entry's name: the owner's process id in decimal
  std::string contents;  // as the owner wrote it (read with a bound on its length)
};

// Entries that processes of this user keep in one directory while they live. An entry
// is held by its owner for as long as the owner runs, so an entry whose owner died
// (SIGKILL, a machine restarted) is known as stale, never listed, and removed by the
// first process that looks.
class LiveEntries : public Device {
 public:
  // This process's own entry, replaced whole (a reader sees the old or the new one).
  virtual bool publish(std::string_view contents) = 0;
  virtual void withdraw() = 0;
  // The entries of the processes that are alive, this one's included.
  virtual std::vector<LiveEntry> list() = 0;
  // This process's own entry's name.
  virtual std::string ownName() const = 0;
  // Seconds since the epoch, for the entries' "since when".
  virtual std::int64_t wallClockSeconds() const = 0;
};

}  // namespace gax::platform
