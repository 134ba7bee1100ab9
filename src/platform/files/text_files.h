#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files by bare name in a directory, as the program's DOS files were.
namespace gax::platform {

// The file `name` in `directory`; when no file has exactly that name, the first
// one whose name matches it ignoring case (board programs on Linux write
// "chain.txt" or "Chain.Txt"). Without any match, the exact name.
std::filesystem::path resolveFileName(const std::filesystem::path& directory,
                                      std::string_view name);

// The length in bytes; 0 for a missing file, and for anything that is not a regular
// file or a link to one (a fifo or a device could hold the program for ever).
std::uintmax_t fileLength(const std::filesystem::path& path);

// Why the entry cannot even be looked at although it may well be there (no permission
// to search its directory, a loop of links); nothing when it can be looked at or plainly
// does not exist.
std::optional<std::string> whyNotExaminable(const std::filesystem::path& path);
// Deletes the entry only when it is itself a regular file of no bytes: never a link,
// a fifo, a directory or a file with something in it. True when it was deleted.
bool removeEmptyRegularFile(const std::filesystem::path& path);

// Every line without its end; CR LF and LF end a line alike, mixed in one file too,
// and a last line without an end counts. Nothing when the file cannot be read.
std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path& path);

// Appends the line and CR LF, creating the file when it is missing. False on failure.
bool appendTextLine(const std::filesystem::path& path, std::string_view line);

}  // namespace gax::platform
