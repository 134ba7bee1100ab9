#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/live_entries.h"

namespace gax::platform {

// The entries as files "<pid>.who" in one directory of this user (mode 0700). The owner
// holds an open-file-description write lock on its entry for as long as it runs: the
// kernel drops the lock when the process dies, however it dies, so an unlocked entry is
// stale. An entry is written under a temporary name, locked, and renamed into place,
// so that no reader ever sees it unlocked or half written.
class PosixLiveEntries final : public LiveEntries {
 public:
  static constexpr std::size_t kContentsLimit = 1024;

  // Nothing when the directory cannot be made, is not a directory of this user, or
  // others may use it (with the reason in `whyNot`).
  static std::unique_ptr<PosixLiveEntries> open(const std::filesystem::path& directory,
                                                std::string* whyNot);
  ~PosixLiveEntries() override;

  bool publish(std::string_view contents) override;
  void withdraw() override;
  std::vector<LiveEntry> list() override;
  std::string ownName() const override { return ownName_; }
  std::int64_t wallClockSeconds() const override;

 private:
  explicit PosixLiveEntries(std::filesystem::path directory);
  std::filesystem::path entryPath(const std::string& name) const;

  std::filesystem::path directory_;
  std::string ownName_;
  int held_ = -1;          // this process's entry, locked
  int removalAtEnd_ = -1;  // the entry, for the signals that end the program
};

}  // namespace gax::platform
