/*
 * Lends the fuzz targets a directory to write files in, a reader that eats the input from its
 * front, and one way to stop on a broken expectation.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace gax::fuzz {

namespace {

struct ScratchDirectory {
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gax-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the path is taken from pattern only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) violated("no scratch directory");
    path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // With an error code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& scratchDirectory() {
  static ScratchDirectory directory;
  return directory.path;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint8_t InputReader::byte() {
  if (rest_.empty()) return 0;
  auto value = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return value;
}

std::string_view InputReader::take(std::size_t length) {
  std::string_view piece = rest_.substr(0, length);
  // substr has already cut the length to what is left: with 3 bytes left, take(15) removes 3.
  rest_.remove_prefix(piece.size());
  return piece;
}

void violated(const char* what) {
  std::fprintf(stderr, "fuzz expectation broken: %s\n", what);
  std::abort();
}

}  // namespace gax::fuzz
