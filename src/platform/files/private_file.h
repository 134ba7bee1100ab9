#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gax::platform {

// Files that hold a secret: made readable by their owner alone, and read only when
// nobody else can read them.

// Creates the file with mode 0600 and `bytes` in it, flushed to the disk. Never
// replaces anything: a file or a link already there under the name makes it fail.
bool createPrivateFile(const std::filesystem::path& path, std::string_view bytes,
                       std::string* whyNot = nullptr);

// The file's content when it is a regular file of at most `maxBytes`, owned by this
// user, that neither its group nor others may read or write. Otherwise nothing, and
// `whyNot` says why.
std::optional<std::string> readPrivateFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string* whyNot = nullptr);

}  // namespace gax::platform
