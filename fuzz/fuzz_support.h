#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace gax::fuzz {

// A scratch directory of this fuzzing process, made on first use and removed at exit.
const std::filesystem::path& scratchDirectory();

// Replaces the file's content with `bytes`.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// The fuzz input, taken from the front: a few bytes of choices, then the rest.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, or 0 once the input is used up.
  std::uint8_t byte();
  // Up to `length` bytes.
  std::string_view take(std::size_t length);
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A broken expectation: reported, then the process aborts so that libFuzzer keeps the input.
[[noreturn]] void violated(const char* what);

}  // namespace gax::fuzz
