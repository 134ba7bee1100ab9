#include "platform/files/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/files/regular_file.h"
#include "platform/files/whole_write.h"

namespace gax::platform::files {

namespace fs = std::filesystem;

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kReadChunkSize = 4096;

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool entryExists(const fs::path& path) {
  std::error_code error;
  // symlink_status, so that a link with the exact name counts even when it dangles:
  // the exact name always wins over a look-alike.
  return fs::exists(fs::symlink_status(path, error));
}

// Of the entries whose names match ignoring case, the smallest name, so that the
// choice does not depend on the order in which the directory lists them.
std::optional<std::string> smallestCaseInsensitiveMatch(const fs::path& directory,
                                                        std::string_view name) {
  std::error_code error;
  fs::directory_iterator entries(directory.empty() ? fs::path(".") : directory, error);
  std::optional<std::string> best;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::string candidate = entries->path().filename().string();
    if (!equalIgnoringAsciiCase(candidate, name)) continue;
    if (!best || candidate < *best) best = std::move(candidate);
  }
  return best;
}

// Splits at LF; a CR right before an LF belongs to the line end. A CR as the file's
// very last byte is taken for a CR LF cut short, so it does not end up in the line.
std::vector<std::string> splitLines(std::string_view content) {
  std::vector<std::string> lines;
  while (!content.empty()) {
    std::size_t end = content.find(kLineFeed);
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    if (line.ends_with(kCarriageReturn)) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// The whole content, or nothing when a read fails. Read straight into the string (on
// the heap, which is given back when start-up is over) rather than through a buffer on
// the stack: a node keeps every stack page that its start-up touched.
std::optional<std::string> readWholeFile(int descriptor) {
  std::string content;
  for (;;) {
    const std::size_t filled = content.size();
    content.resize(filled + kReadChunkSize);
    const ssize_t count = read(descriptor, content.data() + filled, kReadChunkSize);
    content.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return content;
  }
}

}  // namespace

fs::path resolveFileName(const fs::path& directory, std::string_view name) {
  fs::path exact = directory / fs::path(name);
  if (entryExists(exact)) return exact;
  std::optional<std::string> match = smallestCaseInsensitiveMatch(directory, name);
  return match ? directory / *match : exact;
}

std::uintmax_t fileLength(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return 0;
  std::uintmax_t length = fs::file_size(path, error);
  return error ? 0 : length;
}

std::optional<std::string> whyNotExaminable(const fs::path& path) {
  std::error_code error;
  [[maybe_unused]] const fs::file_status found = fs::status(path, error);
  if (!error) return std::nullopt;
  const auto absent = std::make_error_code(std::errc::no_such_file_or_directory);
  const auto underAFile = std::make_error_code(std::errc::not_a_directory);
  if (error == absent || error == underAFile) return std::nullopt;
  return error.message();
}

bool removeEmptyRegularFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
  if (fs::file_size(path, error) != 0 || error) return false;
  return fs::remove(path, error);
}

std::optional<std::vector<std::string>> readTextLines(const fs::path& path) {
  OpenedFile file = openRegularFile(path, O_RDONLY);
  if (file.descriptor < 0) return std::nullopt;
  std::optional<std::string> content = readWholeFile(file.descriptor);
  close(file.descriptor);
  if (!content) return std::nullopt;
  return splitLines(*content);
}

bool appendTextLine(const fs::path& path, std::string_view line) {
  OpenedFile file = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (file.descriptor < 0) return false;
  // One piece, so that the line and its end go out in one write: several nodes
  // append to the same log.
  std::string record;
  record.reserve(line.size() + kLineEnd.size());
  record.append(line).append(kLineEnd);
  const bool written = writeAll(file.descriptor, record);
  return close(file.descriptor) == 0 && written;
}

}  // namespace gax::platform::files
