/*
 * Appends bytes to a regular file and reports success only after the write, the flush and the
 * close have each succeeded.
 */
#include "platform/files/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/regular_file.h"
#include "platform/files/whole_write.h"
#include "platform/files/why_not.h"

namespace gax::platform {

namespace {

constexpr int kNewFileMode = 0644;

}  // namespace

bool appendDurably(const std::filesystem::path& path, std::string_view bytes, std::string* whyNot) {
  OpenedFile file = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, kNewFileMode);
  if (file.descriptor < 0) {
    tellWhy(whyNot, file.error == EINVAL ? "not a regular file" : errorText(file.error));
    return false;
  }
  bool done = writeAll(file.descriptor, bytes) && fdatasync(file.descriptor) == 0;
  if (!done) tellWhy(whyNot, lastError());
  // The descriptor is closed after a failure too, but a close that then fails as well does not
  // replace the first reason.
  if (::close(file.descriptor) != 0 && done) {
    tellWhy(whyNot, lastError());
    done = false;
  }
  return done;
}

}  // namespace gax::platform
