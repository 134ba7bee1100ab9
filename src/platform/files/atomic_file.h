#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gax::platform {

// Puts `bytes` in place of the file `path` so that whoever opens it sees either the old
// file or the whole new one, never a part: the bytes go to a temporary file in the same
// directory, are flushed to the disk, and the temporary file is then renamed to `path`.
// On failure the temporary file is removed, the old file is left as it was, and
// `whyNot`, when given, says why. The new file is readable by everyone (mode 0644), as a
// file that a board shows to its callers or a web server hands out must be.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* whyNot = nullptr);

}  // namespace gax::platform
