#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace gax::platform {

// Reads of files that may come from anywhere (a mailer's inbound, a file left by a
// crash): never more than the caller allows, never anything but a regular file.

// The whole file, when it is a regular file of at most `maxBytes`. Otherwise nothing,
// and `whyNot` (when given) says why: it cannot be opened, it is not a regular file,
// or it is larger than allowed.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string* whyNot = nullptr);

// The last `maxBytes` of the file (all of it when it is shorter); an empty text for a
// missing file. Nothing when it is there and cannot be read.
std::optional<std::string> readFileTail(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string* whyNot = nullptr);

}  // namespace gax::platform
