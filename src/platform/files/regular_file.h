#pragma once

#include <filesystem>

namespace gax::platform {

// What opening a file that must be a regular one gives: its descriptor, or -1 and the
// system's error number (ENXIO, EISDIR or EINVAL for something that is not a file).
struct OpenedFile {
  int descriptor = -1;
  int error = 0;
};

// Opens `path` with `flags` (O_RDONLY, O_RDWR | O_CREAT, O_WRONLY | O_APPEND ...) and
// hands it out only when it is a regular file. The open itself never waits: a fifo
// with no writer or reader, or a device, would otherwise hold the program there for
// ever, even after the caller has gone. The descriptor is blocking again on return
// and closed on exec.
OpenedFile openRegularFile(const std::filesystem::path& path, int flags, int mode = 0644);

}  // namespace gax::platform
