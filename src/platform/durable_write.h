#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gax::platform {

// Writes that are on the disk when they return, for files whose loss or half-written
// state after a crash would cost more than the time of the flush.

// Appends `bytes` in one write (a short write is continued) to the regular file,
// created when missing, and flushes it to the disk. False on failure, with the reason.
bool appendDurably(const std::filesystem::path& path, std::string_view bytes,
                   std::string* whyNot = nullptr);

// Replaces the file's content as one step: a new file beside it in the same directory
// takes `bytes`, is flushed, and is renamed over the old name, so that a reader sees
// either the old content or the new, never part of one. The new file has mode 0644
// (less the umask). False on failure, with the reason; the old file is then untouched
// and the temporary file gone.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* whyNot = nullptr);

}  // namespace gax::platform
