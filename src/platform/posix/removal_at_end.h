#pragma once

#include <filesystem>

namespace gax::platform {

// Files that must not outlive this process however it ends short of SIGKILL: the
// signal handlers that end the program (SIGTERM, SIGINT, SIGQUIT) unlink them on the
// way out, since no destructor runs there. The normal end takes its files away itself
// and clears them here first.

// Gives an id for clearRemovalAtEnd(), or -1 when the table is full or the path too long.
int registerRemovalAtEnd(const std::filesystem::path& path) noexcept;
void clearRemovalAtEnd(int id) noexcept;
// Unlinks every registered file. Safe to call from a signal handler.
void removeFilesAtEnd() noexcept;

}  // namespace gax::platform
