#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace gax::platform::files {

// Puts `bytes` in place of the file `path` so that whoever opens it sees either the old
// file or the whole new one, never a part: the bytes go to a temporary file in the same
// directory, are flushed to the disk, and the temporary file is then renamed to `path`.
// On failure the temporary file is removed, the old file is left as it was, and
// `whyNot`, when given, says why. The new file is readable by everyone (mode 0644), as a
// file that a board shows to its callers or a web server hands out must be.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* whyNot = nullptr);

// Where the new file's bytes go as they are made, a piece at a time: false when a piece
// could not all be written (a full disk), and nothing more should be offered then.
using FileSink = std::function<bool(std::string_view)>;
// Makes the new file's bytes and hands them to the sink it is given, in as many pieces
// as it likes; false when it could not make them all, or the sink refused a piece.
using FileMaker = std::function<bool(const FileSink&)>;

// The same for bytes that are made as they are written, so that a file of megabytes is
// never held whole: each piece `make` hands on goes straight to the temporary file.
// The same guarantees and the same reasons in `whyNot`; `make` failing without a failed
// write also leaves the old file as it was.
bool replaceFileAtomically(const std::filesystem::path& path, const FileMaker& make,
                           std::string* whyNot = nullptr);

}  // namespace gax::platform::files
