#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gax::platform {

// Writes that are on the disk when they return (a whole file replaced at once is
// replaceFileAtomically, in atomic_file.h), for files whose loss or half-written
// state after a crash would cost more than the time of the flush.

// Appends `bytes` in one write (a short write is continued) to the regular file,
// created when missing, and flushes it to the disk. False on failure, with the reason.
bool appendDurably(const std::filesystem::path& path, std::string_view bytes,
                   std::string* whyNot = nullptr);

}  // namespace gax::platform
