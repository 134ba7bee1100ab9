#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace gax::testing {

// A file system that can be filled: a small tmpfs mounted on a fresh directory for as
// long as the object lives (unmounted and removed with it). Mounting needs the
// superuser, or a mount namespace of one's own; where it is not permitted, mounted()
// is false and whyNot() says why, for the test to skip.
class FullFileSystem {
 public:
  static constexpr std::size_t kPageSize = 4096;

  explicit FullFileSystem(std::size_t pages);
  ~FullFileSystem();
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::filesystem::path& path() const { return path_; }

  // A file of `content` below path(); false when it does not all fit.
  bool addFile(std::string_view name, std::string_view content) const;
  // Takes every page that is still free, so that the next write that needs a page of
  // its own fails with ENOSPC while writes inside the pages files have go on.
  bool fillUp() const;
  // Gives back what fillUp() took.
  void makeRoom() const;

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace gax::testing
