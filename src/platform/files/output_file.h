#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gax::platform::files {

// A regular file written from its start (what it held is dropped) or after its end,
// its writes gathered into large ones. A failed write is remembered and reported by
// close(), as a stream reports it, so that a writer of many small pieces checks once.
class OutputFile {
 public:
  enum class From { Start, End };
  // Nothing when the file cannot be opened or created, or is not a regular file; then
  // `error`, when given, is the system's error number. A new file is made with the
  // permissions the umask leaves of rw-rw-rw-.
  static std::optional<OutputFile> open(const std::filesystem::path& path, From from,
                                        int* error = nullptr);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes without reporting: call close() to know whether every byte went.
  ~OutputFile();

  void write(std::string_view bytes);
  // The rest written and the file closed; false when some byte could not be written.
  bool close();

 private:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  void flush();

  static constexpr std::size_t kGatheredBytes = 64 * 1024;
  int descriptor_ = -1;
  std::string gathered_;
  bool failed_ = false;
};

}  // namespace gax::platform::files
